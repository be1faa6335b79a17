/*
 * Holds the fixed list of commands a caller can name, with the arguments and the form of reply
 * declared for each. The kArgs arrays feed the rows of kCommands, args.cpp reads those arrays to
 * convert a call, and find_command picks a row by binary search on its name. That search depends
 * on the sort order, which is checked while compiling. has_reply_form tells whether a JSON reply
 * has the shape a row declares. The tables are constants and the functions keep no state, so there
 * is nothing to lock.
 */
#include "commands/command_table.h"

#include <algorithm>

namespace zv::commands {

namespace {

using enum Run;
using enum Inject;
using enum ArgType;

// Marks an argument as optional: decode_arg then gives no value both for a missing key and for an
// explicit null. The plain {key, type} pairs below leave the third member at its default. The rows
// spell out Reply:: in full because names such as text, boolean, f32 and json exist in ArgType
// too, and those are already brought in unqualified above.
constexpr ArgSpec opt(std::string_view key, ArgType type) { return {key, type, true}; }

// Sixth member of a row, named so that the table does not show a bare true or false.
constexpr bool can_fail = true;
// A call to a row marked this way can still be refused before its body runs: set_delay without
// `value` fails in decode_args, which has to succeed before there are CallArgs to hand over.
constexpr bool never_fails = false;

// Arguments, in declaration order. Commands without arguments have no array.
static constexpr ArgSpec kArgs_account_api[] = {{"action", text}, {"fields", text_map}};
// An array is tied to its command by the fourth member of the row, not by its own name, so a new
// argument list takes effect once the row refers to it in place of {}. `section` comes back in
// many library commands and is optional in each; a body reads it with opt or find, because get
// throws when it is absent.
static constexpr ArgSpec kArgs_add_sfx_path[] = {{"path", text}, opt("section", text)};
// There is no `section` here. A caller that sends one anyway gets no error, since decoding looks
// up the declared keys and passes over the rest.
static constexpr ArgSpec kArgs_add_split_path[] = {{"path", text}};
// The table checks types, not ranges: 0 is a valid u32, so an fps, w or h of 0 gets through
// decoding and is left for the body to judge.
static constexpr ArgSpec kArgs_anim_begin[] = {{"sig", text}, {"name", text}, {"fps", u32}, {"w", u32}, {"h", u32}};
static constexpr ArgSpec kArgs_anim_cached[] = {{"sig", text}, {"name", text}};
static constexpr ArgSpec kArgs_anim_cancel[] = {{"sig", text}};
// `frames` is a count held as std::uint32_t, and the body has to read it as exactly that type.
// get<int> would not even compile, as int64 readers would throw, because ArgValue is matched by
// alternative and not converted.
static constexpr ArgSpec kArgs_anim_finish[] = {{"sig", text}, {"frames", u32}};
// x and y are signed and can carry negative positions, while the index i cannot. The two kinds are
// separate alternatives of ArgValue, so x is read with get<std::int32_t> and i with
// get<std::uint32_t>.
static constexpr ArgSpec kArgs_anim_frame[] = {{"sig", text}, {"i", u32}, {"x", i32}, {"y", i32}, {"data", text}};
// Both paging numbers are required, with no default page. Leaving out `limit` gives "invalid args
// `limit` for command `audio_find_files`: command audio_find_files missing required key limit",
// the inner text coming from decode_arg and the frame from decode_args.
static constexpr ArgSpec kArgs_audio_find_files[] = {{"path", text}, {"offset", u64}, {"limit", u64}};
static constexpr ArgSpec kArgs_audio_find_kind[] = {{"path", text}};
// An empty list is a value and not an absence: [] satisfies this required argument, while leaving
// out `paths` does not.
static constexpr ArgSpec kArgs_audio_probe[] = {{"paths", text_list}};
// `kind` may be left out here, but emoji_file and footage_inbox_source demand theirs. A key shared
// by several commands carries no common rule; each array decides for itself.
static constexpr ArgSpec kArgs_cloud_lib_download[] = {{"file", text}, opt("kind", text)};
static constexpr ArgSpec kArgs_cloud_music_cache[] = {{"file", text}};
static constexpr ArgSpec kArgs_cloud_music_folder[] = {{"folder", text}};
static constexpr ArgSpec kArgs_cloud_music_info[] = {{"files", text_list}};
static constexpr ArgSpec kArgs_cloud_music_rows[] = {{"limit", u64}};
// `n` is required yet may be null, because a json argument is copied without looking inside. Its
// body has to check the shape itself. music_reroll also has an `n`, but there it is a u64.
static constexpr ArgSpec kArgs_color_adj_add[] = {{"n", json}, {"name", text}};
// The three lists differ in element type. The two picks are read as std::vector<double> and
// dropNeutral as std::vector<std::uint32_t>; asking for dropNeutral as doubles throws
// std::logic_error even when the list is empty.
static constexpr ArgSpec kArgs_color_analyze[] = {
    {"path", text}, opt("pickNeutral", f64_list), opt("pickSkin", f64_list), opt("dropNeutral", u32_list)};
// Both arguments stay raw JSON. Numbers, arrays or null in place of the expected structure pass
// decoding, so a wrong shape first shows up in the body.
static constexpr ArgSpec kArgs_color_apply[] = {{"grab", json}, {"params", json}};
static constexpr ArgSpec kArgs_color_fx_install[] = {{"text", text}, {"name", text}};
static constexpr ArgSpec kArgs_color_lut_save[] = {{"params", json}, {"name", text}};
static constexpr ArgSpec kArgs_create_preset_folder[] = {{"name", text}};
// With its single argument optional, this command decodes from {}, from {"path": null} and even
// from a call whose arguments are null, and the body sees no path in all three cases.
static constexpr ArgSpec kArgs_cutout_dir_set[] = {opt("path", text)};
static constexpr ArgSpec kArgs_cutout_edit_save[] = {{"id", text}, {"data", text}};
static constexpr ArgSpec kArgs_cutout_frame_save[] = {{"data", text}, {"name", text}};
static constexpr ArgSpec kArgs_cutout_reveal[] = {{"path", text}};
static constexpr ArgSpec kArgs_cutout_run[] = {{"path", text}};
static constexpr ArgSpec kArgs_cutout_save[] = {{"data", text}, {"name", text}};
static constexpr ArgSpec kArgs_cutout_upscale[] = {{"data", text}};
// Keys are compared exactly, case included, and the camelCase spelling belongs to the caller's
// side of the contract: a call sending effect_id is told that effectId is missing. Renaming a key
// here means changing its callers and the string the body reads with.
static constexpr ArgSpec kArgs_davinci_apply[] = {
    {"effectId", text}, {"category", text}, {"effectType", text}, opt("effectName", text)};
static constexpr ArgSpec kArgs_davinci_apply_preset[] = {{"presetId", text}};
// The op is not checked here; it is plain text as far as the table goes, and is_bridge_operation
// in the bridge code is what knows the accepted names. A missing `args` and a null one look the
// same to the body. The row ends in the frame "resolve|{}", which gives an escaped exception the
// same "resolve|<text>" form that the task runner uses for its errors.
static constexpr ArgSpec kArgs_davinci_cmd[] = {{"op", text}, opt("args", json)};
// An optional boolean has three states. find<bool>("wholeClip") gives a pointer, so testing that
// pointer tells whether the key was sent, not whether it was true: for {"wholeClip": false} the
// pointer is set and the value behind it is false.
static constexpr ArgSpec kArgs_davinci_delete_effect[] = {{"node", text}, opt("wholeClip", boolean), opt("track", i64)};
// `seq` is text despite its number-like name, so the body reads it with text("seq"). Reading it as
// an integer type throws.
static constexpr ArgSpec kArgs_davinci_list_result[] = {{"seq", text}};
static constexpr ArgSpec kArgs_davinci_reorder_effects[] = {{"nodes", text_list}, opt("track", i64)};
// Each item is a ParamSet, whose schema requires both `id` and `value`. The value stays JSON, so
// numbers, texts and structures can be mixed in one call. `track` is i64 in the three commands
// that take it and is optional in all of them.
static constexpr ArgSpec kArgs_davinci_set_params[] = {{"node", text}, {"params", param_set_list}, opt("track", i64)};
static constexpr ArgSpec kArgs_davinci_write_controls_map[] = {{"content", text}};
static constexpr ArgSpec kArgs_delete_my_preset[] = {{"id", text}};
static constexpr ArgSpec kArgs_delete_preset_folder[] = {{"name", text}};
// `value` has to be sent even though the bound body ignores it and replies null: arguments are
// decoded before a body is reached, so a call without it is refused.
static constexpr ArgSpec kArgs_dev_eval_result[] = {{"value", text}};
// The three texts are all required, whereas emoji_render takes the same `kind` as optional. Code
// shared by both bodies must not read it with text(), which throws for a render call without it.
static constexpr ArgSpec kArgs_emoji_file[] = {{"pack", text}, {"id", text}, {"kind", text}};
static constexpr ArgSpec kArgs_emoji_pack[] = {{"name", text}, opt("fresh", boolean)};
// `sec` is a whole number here and cannot hold 1.5, unlike the f64 `sec` of music_segment. `size`
// has no default and comes before the optional pair, so a call lacking it is refused whatever else
// it carries.
static constexpr ArgSpec kArgs_emoji_render[] = {
    {"pack", text}, {"id", text}, {"name", text}, {"size", u32}, opt("sec", u32), opt("kind", text)};
static constexpr ArgSpec kArgs_emoji_tgs[] = {{"pack", text}, {"id", text}};
static constexpr ArgSpec kArgs_fonts_fav[] = {{"id", text}, {"on", boolean}};
static constexpr ArgSpec kArgs_fonts_install[] = {{"id", text}};
// `all` can be read with flag(), but flag("regular") throws when the caller leaves it out;
// opt<bool>("regular").value_or(...) is the form that copes with absence.
static constexpr ArgSpec kArgs_fonts_preview[] = {{"id", text}, {"all", boolean}, opt("regular", boolean)};
static constexpr ArgSpec kArgs_fonts_remove[] = {{"id", text}};
// `exclude` may be missing when a source is added. With opt or find the body can tell a missing
// list from an empty one, which arrives as a present vector of size 0.
static constexpr ArgSpec kArgs_footage_add_source[] = {{"path", text}, opt("exclude", text_list)};
// The whole document travels as one raw JSON value. Because the argument is required, a null
// `data` is not folded into absence and reaches the body as a JSON null.
static constexpr ArgSpec kArgs_footage_data_set[] = {{"data", json}};
static constexpr ArgSpec kArgs_footage_get_exclude[] = {{"path", text}};
static constexpr ArgSpec kArgs_footage_inbox_add_dir[] = {{"path", text}};
static constexpr ArgSpec kArgs_footage_inbox_clip[] = {{"on", boolean}};
static constexpr ArgSpec kArgs_footage_inbox_copy[] = {{"id", text}};
static constexpr ArgSpec kArgs_footage_inbox_drop[] = {{"paths", text_list}};
// These ids are texts. inbox_read uses the same key for a list of 64-bit integers, so the two
// bodies need different vector types.
static constexpr ArgSpec kArgs_footage_inbox_hide[] = {{"ids", text_list}};
static constexpr ArgSpec kArgs_footage_inbox_order[] = {{"project", text}, {"path", text}};
static constexpr ArgSpec kArgs_footage_inbox_rm_dir[] = {{"path", text}};
static constexpr ArgSpec kArgs_footage_inbox_source[] = {{"kind", text}, {"on", boolean}};
// A call with no arguments is valid here. `pass` left out and `pass` set to false are different
// inputs, and a body that treats them alike does so by its own choice of default.
static constexpr ArgSpec kArgs_footage_inbox_state[] = {opt("pass", boolean)};
static constexpr ArgSpec kArgs_footage_inbox_unhide[] = {{"ids", text_list}};
static constexpr ArgSpec kArgs_footage_loop[] = {{"ids", text_list}};
static constexpr ArgSpec kArgs_footage_peek[] = {{"path", text}};
// `front` has no default, so the caller has to state it with each request.
static constexpr ArgSpec kArgs_footage_prepare[] = {{"ids", text_list}, {"front", boolean}};
static constexpr ArgSpec kArgs_footage_prepare_all[] = {{"on", boolean}};
static constexpr ArgSpec kArgs_footage_remove_source[] = {{"path", text}};
static constexpr ArgSpec kArgs_footage_scrub[] = {{"id", text}};
// An f64 allows fractions such as 0.5, and a negative number is a valid f64 too. Any limit on the
// range has to be applied after decoding.
static constexpr ArgSpec kArgs_footage_set_cache_limit[] = {{"gb", f64}};
// Unlike in footage_add_source, the list is required: an empty one must be sent as [], and a call
// that leaves it out fails instead of being read as empty.
static constexpr ArgSpec kArgs_footage_set_exclude[] = {{"path", text}, {"exclude", text_list}};
static constexpr ArgSpec kArgs_footage_set_stock_route[] = {{"route", text}};
// `size` is 64 bits wide, which leaves room above 4294967295, the largest u32. The keys are
// checked in the order written, so a call missing both `url` and `size` is told about `url` alone.
static constexpr ArgSpec kArgs_footage_stock_dl[] = {{"id", text}, {"url", text}, {"name", text}, {"size", u64}};
static constexpr ArgSpec kArgs_footage_stock_prep[] = {{"id", text}, {"url", text}};
// Though `page` is a number, `order` is free text to the table; an unknown order is decoded like a
// known one and has to be dealt with by the body.
static constexpr ArgSpec kArgs_footage_stock_search[] = {{"q", text}, {"page", u32}, {"order", text}};
static constexpr ArgSpec kArgs_footage_thumbs[] = {{"paths", text_list}};
static constexpr ArgSpec kArgs_footage_view[] = {{"id", text}};
static constexpr ArgSpec kArgs_get_effect_code[] = {{"effectId", text}};
// `family` is still demanded and decoded although the bound body answers with an empty list
// whatever it says.
static constexpr ArgSpec kArgs_get_font_styles[] = {{"family", text}};
static constexpr ArgSpec kArgs_get_import_dir[] = {opt("section", text)};
static constexpr ArgSpec kArgs_get_library[] = {{"aiEnabled", boolean}};
static constexpr ArgSpec kArgs_get_my_plugins[] = {{"email", text}};
static constexpr ArgSpec kArgs_get_sfx_cloud_lib[] = {opt("section", text)};
// The row asks for blocking_text, as fonts_catalog does, where most slow commands ask for
// blocking_pool. Both of these rows declare Reply::json.
static constexpr ArgSpec kArgs_get_sfx_files[] = {{"aiEnabled", boolean}, opt("section", text)};
static constexpr ArgSpec kArgs_get_sfx_paths[] = {opt("section", text)};
static constexpr ArgSpec kArgs_get_ui_flag[] = {{"key", text}};
static constexpr ArgSpec kArgs_host_files[] = {{"names", text_list}, {"ext", text}};
// 64-bit signed ids, read as std::vector<std::int64_t>. The variant keeps i64, u32 and f64 lists
// apart, so changing the element type here needs the matching change in the body or each call
// throws.
static constexpr ArgSpec kArgs_inbox_read[] = {{"ids", i64_list}};
// `folder` is optional here but required by save_my_preset, so the arguments of one command cannot
// simply be forwarded to the other.
static constexpr ArgSpec kArgs_install_custom_preset_to_davinci[] = {
    {"name", text}, {"presetType", text}, {"code", text}, opt("folder", text)};
// `pluginId` is a number, as in set_plugin_enabled. The reply of get_installed_plugins is an
// object keyed by plug-in id, and JSON keys are strings, so an id taken from there has to become a
// number before it is sent here.
static constexpr ArgSpec kArgs_install_plugin_from_url[] = {{"pluginId", i64}, {"version", text}, {"archiveUrl", text}};
// Cancelling and retrying go by `id`, while linkdl_preview, linkdl_start and linkdl_storyboard go
// by `key`. A call that sends the wrong one of the two is refused as missing the other.
static constexpr ArgSpec kArgs_linkdl_cancel[] = {{"id", text}};
static constexpr ArgSpec kArgs_linkdl_preview[] = {{"key", text}};
static constexpr ArgSpec kArgs_linkdl_probe[] = {{"url", text}};
// Since deleteFiles is required, a caller cannot remove entries without saying what is to happen
// to the files.
static constexpr ArgSpec kArgs_linkdl_remove[] = {{"ids", text_list}, {"deleteFiles", boolean}};
static constexpr ArgSpec kArgs_linkdl_retry[] = {{"id", text}};
static constexpr ArgSpec kArgs_linkdl_set_dir[] = {{"path", text}};
// `opts` must be present; what may be missing inside it is settled by StartOpts::schema and not by
// this array. The body receives one finished StartOpts, in which `from`, `to` and `name` can still
// be empty optionals.
static constexpr ArgSpec kArgs_linkdl_start[] = {{"key", text}, {"opts", start_opts}};
static constexpr ArgSpec kArgs_linkdl_storyboard[] = {{"key", text}};
static constexpr ArgSpec kArgs_load_sfx_metadata[] = {opt("section", text)};
static constexpr ArgSpec kArgs_log_preset_use[] = {{"id", text}};
// Two required texts and two optional ones, decoded alike. The event type is not compared with a
// list here, so a misspelt one passes as ordinary text.
static constexpr ArgSpec kArgs_log_sfx_event[] = {
    {"filename", text}, {"eventType", text}, opt("itemType", text), opt("legacy", text)};
static constexpr ArgSpec kArgs_log_sfx_impressions[] = {{"filenames", text_list}};
// `payload` is text and not json: a caller with structured data has to send it already written out
// as a string.
static constexpr ArgSpec kArgs_log_usage[] = {{"event", text}, opt("payload", text)};
static constexpr ArgSpec kArgs_login_user[] = {{"email", text}, {"pass", text}};
static constexpr ArgSpec kArgs_modules_cancel[] = {{"id", text}};
static constexpr ArgSpec kArgs_modules_delete[] = {{"id", text}};
static constexpr ArgSpec kArgs_modules_pause[] = {{"id", text}};
static constexpr ArgSpec kArgs_modules_want[] = {{"id", text}};
// `limit` is u32 here and in the other AI searches, but u64 in audio_find_files and
// cloud_music_rows. A body copied from one to the other has to change get or opt to the matching
// type.
static constexpr ArgSpec kArgs_music_ai_search[] = {{"text", text}, opt("limit", u32)};
static constexpr ArgSpec kArgs_music_ai_similar[] = {{"path", text}, opt("limit", u32)};
static constexpr ArgSpec kArgs_music_cancel[] = {{"id", text}};
static constexpr ArgSpec kArgs_music_place[] = {{"id", text}};
static constexpr ArgSpec kArgs_music_refit[] = {{"id", text}};
static constexpr ArgSpec kArgs_music_reroll[] = {{"id", text}, {"n", u64}};
// `own` is a list whose items stay raw JSON: the argument has to be an array, but its items may be
// of mixed kinds. With nothing to pass, the caller sends [].
static constexpr ArgSpec kArgs_music_run[] = {{"id", text}, {"own", json_list}, opt("one", boolean)};
// `bpm` is a double here, so 127.5 can be held, while musicgen_generate declares its own `bpm` as
// u32. Both are optional, and reading either one with the other's type throws only when a value
// was sent, so the mistake can go unnoticed in a call without it.
static constexpr ArgSpec kArgs_music_segment[] = {
    {"path", text}, {"mode", text}, {"sec", f64}, opt("bpm", f64), opt("title", text)};
// Only `mode` is required. The table cannot express that a mode needs `q` or `file`, so a call
// with neither decodes and the body has to be ready for it.
static constexpr ArgSpec kArgs_music_smart_search[] = {
    {"mode", text}, opt("q", text), opt("deep", boolean), opt("file", text)};
static constexpr ArgSpec kArgs_music_state[] = {{"id", text}};
static constexpr ArgSpec kArgs_music_unplace[] = {{"id", text}};
// `under` is a double without bounds at this level; a negative or very large number decodes like
// an ordinary one.
static constexpr ArgSpec kArgs_music_volume[] = {{"id", text}, {"under", f64}};
static constexpr ArgSpec kArgs_musicgen_delete[] = {{"path", text}};
// Three arguments are required and five can be left out. A call with just caption, duration and
// quality yields eight slots, five of them empty, so CallArgs still finds each key and can tell an
// absent argument from an undeclared one.
static constexpr ArgSpec kArgs_musicgen_generate[] = {
    {"caption", text}, {"duration", f64}, {"quality", text}, opt("name", text),
    opt("tag", text),  opt("variants", u32), opt("bpm", u32),    opt("fadeOut", f64)};
// The required `popup` may stand after optional ones because arguments are matched by name.
// Position affects just the order of decoding, and with it which of several bad arguments is
// reported.
static constexpr ArgSpec kArgs_notify_show[] = {
    {"title", text}, {"body", text},     opt("sub", text), opt("folder", text),
    {"popup", boolean}, opt("sound", text), opt("btn", text)};
// `data` is optional json, so a null and a missing key both arrive as no value and the body cannot
// tell them apart. A command that needs to see the null declares the argument as required, as
// people_api does.
static constexpr ArgSpec kArgs_notify_tg[] = {{"a", text}, opt("data", json), opt("lang", text)};
static constexpr ArgSpec kArgs_open_folder[] = {{"path", text}};
static constexpr ArgSpec kArgs_open_url[] = {{"url", text}};
// Required json: {"body": null} decodes and hands over a JSON null, while {} is refused.
static constexpr ArgSpec kArgs_people_api[] = {{"body", json}};
static constexpr ArgSpec kArgs_people_avatar[] = {{"url", text}};
static constexpr ArgSpec kArgs_people_avatar_set[] = {{"data", text}};
static constexpr ArgSpec kArgs_people_live[] = {opt("on", boolean)};
static constexpr ArgSpec kArgs_people_track_cache[] = {{"url", text}};
static constexpr ArgSpec kArgs_people_track_upload[] = {{"path", text}, {"title", text}};
static constexpr ArgSpec kArgs_plugins_feed[] = {{"lang", text}};
// cropStart and cropDuration are independent of each other here. A start without a duration, or
// the reverse, decodes without complaint, so the body must handle each being absent on its own.
static constexpr ArgSpec kArgs_prepare_drag_sequence[] = {
    {"path", text}, opt("cropStart", f64), opt("cropDuration", f64), opt("targetName", text)};
static constexpr ArgSpec kArgs_remove_sfx_path[] = {{"path", text}, opt("section", text)};
// All four texts are needed even when just one of them changes, and an empty string counts as
// present. A caller renaming a preset has to send its description and folder again.
static constexpr ArgSpec kArgs_rename_my_preset[] = {
    {"id", text}, {"newName", text}, {"newDescription", text}, {"newFolder", text}};
static constexpr ArgSpec kArgs_render_watch_set[] = {{"on", boolean}};
static constexpr ArgSpec kArgs_report_cloud_claim[] = {{"file", text}};
static constexpr ArgSpec kArgs_report_error[] = {{"context", text}, {"message", text}};
// `path` is a plain text and `body` raw JSON that may be left out; subs_edit_api has the same pair
// behind an additional `id`.
static constexpr ArgSpec kArgs_resolve_bridge[] = {{"path", text}, opt("body", json)};
static constexpr ArgSpec kArgs_reveal_in_explorer[] = {{"path", text}};
static constexpr ArgSpec kArgs_save_my_preset[] = {
    {"name", text}, {"description", text}, {"folder", text}, {"presetType", text}, {"code", text}};
// `data` becomes an SfxMetadata record before the body runs, so a document that does not convert
// is refused as an invalid argument and nothing of it reaches the body.
static constexpr ArgSpec kArgs_save_sfx_metadata[] = {{"data", sfx_metadata}, opt("section", text)};
// The two texts that make up the message are required and the rest is optional. The screenshot
// travels as text, like the other picture data in this table.
static constexpr ArgSpec kArgs_send_feedback[] = {
    {"topic", text},    {"message", text},    opt("email", text),
    opt("kind", text),  opt("context", text), opt("screenshot", text)};
static constexpr ArgSpec kArgs_set_ai_enabled[] = {{"enabled", boolean}};
static constexpr ArgSpec kArgs_set_autostart[] = {{"enabled", boolean}};
static constexpr ArgSpec kArgs_set_center_on_screen[] = {{"enabled", boolean}};
// This `id` is text while the `pluginId` of set_plugin_enabled is a number; the two switches do
// not share an id type.
static constexpr ArgSpec kArgs_set_custom_preset_installed[] = {{"id", text}, {"installed", boolean}};
// Held as a float, so a decimal such as 0.1 is rounded to the nearest 32-bit value. The body reads
// it with get<float>; get<double> throws rather than widening it.
static constexpr ArgSpec kArgs_set_delay[] = {{"value", f32}};
static constexpr ArgSpec kArgs_set_dock_autohide[] = {{"enabled", boolean}};
static constexpr ArgSpec kArgs_set_dock_edge[] = {{"edge", text}};
static constexpr ArgSpec kArgs_set_dock_mode[] = {{"enabled", boolean}};
static constexpr ArgSpec kArgs_set_dock_to_resolve[] = {{"enabled", boolean}};
static constexpr ArgSpec kArgs_set_effect_enabled[] = {{"effectId", text}, {"enabled", boolean}};
static constexpr ArgSpec kArgs_set_export_path[] = {{"path", text}};
// A missing or null path is a valid call with no path in it, which differs from an empty string:
// that one arrives as a present text of length 0.
static constexpr ArgSpec kArgs_set_lib_store[] = {opt("path", text)};
static constexpr ArgSpec kArgs_set_onboarding_done[] = {{"done", boolean}};
static constexpr ArgSpec kArgs_set_plugin_enabled[] = {{"pluginId", i64}, {"enabled", boolean}};
static constexpr ArgSpec kArgs_set_resolve_templates_path[] = {{"path", text}};
static constexpr ArgSpec kArgs_set_sfx_cloud_lib[] = {{"enabled", boolean}, opt("section", text)};
// Another float without a range. Values below 0 or above 1 decode as well, so clamping is up to
// the body.
static constexpr ArgSpec kArgs_set_sfx_volume[] = {{"volume", f32}};
static constexpr ArgSpec kArgs_set_telemetry_enabled[] = {{"enabled", boolean}};
static constexpr ArgSpec kArgs_set_tray_lang[] = {{"lang", text}};
static constexpr ArgSpec kArgs_set_ui_flag[] = {{"key", text}, {"value", boolean}};
// Double in both directions: the row replies Reply::f64, where set_delay and set_sfx_volume take a
// float and reply with nothing.
static constexpr ArgSpec kArgs_set_ui_zoom[] = {{"zoom", f64}};
static constexpr ArgSpec kArgs_set_window_transparent[] = {{"transparent", boolean}};
static constexpr ArgSpec kArgs_sfx_ai_forget[] = {{"path", text}, opt("music", boolean)};
// `roots` may be absent here, though sfx_ai_load requires it. Absent and [] stay distinct: find
// gives null for the first and a pointer to an empty vector for the second.
static constexpr ArgSpec kArgs_sfx_ai_index[] = {
    opt("roots", text_list), opt("music", boolean), opt("only", text_list)};
static constexpr ArgSpec kArgs_sfx_ai_load[] = {{"roots", text_list}, opt("music", boolean)};
static constexpr ArgSpec kArgs_sfx_ai_names[] = {{"paths", text_list}};
static constexpr ArgSpec kArgs_sfx_ai_pause[] = {{"paused", boolean}};
// An absent `limit` reaches the body as no value, so the default count is chosen there and not in
// this table.
static constexpr ArgSpec kArgs_sfx_ai_search[] = {{"text", text}, opt("limit", u32), opt("fast", boolean)};
static constexpr ArgSpec kArgs_sfx_ai_similar[] = {{"path", text}, opt("limit", u32)};
static constexpr ArgSpec kArgs_sfx_cover_delete[] = {{"name", text}};
static constexpr ArgSpec kArgs_sfx_cover_save[] = {{"data", text}};
static constexpr ArgSpec kArgs_sfx_drop_scan[] = {{"paths", text_list}, opt("section", text)};
static constexpr ArgSpec kArgs_sfx_durations[] = {opt("section", text)};
// The files to bring in come under `files`, but sfx_import_undo expects its list under `paths`.
// The keys cannot be exchanged, even though both are text lists.
static constexpr ArgSpec kArgs_sfx_import_files[] = {{"files", text_list}, opt("section", text), opt("dest", text)};
static constexpr ArgSpec kArgs_sfx_import_undo[] = {{"paths", text_list}, opt("section", text)};
// Its row carries "{}" as the frame for an exception, as sfx_trim_folder's does. The two revert
// commands have no such frame; they are calling_thread rows, while the rows that give a frame are
// all blocking_pool ones.
static constexpr ArgSpec kArgs_sfx_trim_file[] = {{"path", text}};
static constexpr ArgSpec kArgs_sfx_trim_folder[] = {{"folder", text}};
static constexpr ArgSpec kArgs_sfx_trim_revert[] = {{"folder", text}};
static constexpr ArgSpec kArgs_sfx_trim_revert_file[] = {{"path", text}};
// With `center` absent the body gets no value rather than false, so whatever it falls back to is
// its own decision.
static constexpr ArgSpec kArgs_show_at_mouse[] = {opt("center", boolean)};
static constexpr ArgSpec kArgs_status_watch_set[] = {{"on", boolean}};
static constexpr ArgSpec kArgs_subs_cancel[] = {{"id", text}};
static constexpr ArgSpec kArgs_subs_delete[] = {{"id", text}};
// `body` left out and `body` set to null are one case to the command. `path` is required even
// then, and an empty path still passes as text.
static constexpr ArgSpec kArgs_subs_edit_api[] = {{"id", text}, {"path", text}, opt("body", json)};
static constexpr ArgSpec kArgs_subs_edit_close[] = {{"id", text}};
static constexpr ArgSpec kArgs_subs_edit_open[] = {{"id", text}};
static constexpr ArgSpec kArgs_subs_place[] = {{"id", text}};
static constexpr ArgSpec kArgs_subs_project[] = {{"id", text}};
static constexpr ArgSpec kArgs_subs_render[] = {{"id", text}, opt("mov", boolean)};
// The recipe is required here but optional in subs_start; both take it as text and not as parsed
// JSON.
static constexpr ArgSpec kArgs_subs_restyle[] = {{"id", text}, {"recipe", text}};
static constexpr ArgSpec kArgs_subs_resume[] = {{"id", text}};
static constexpr ArgSpec kArgs_subs_srt[] = {{"id", text}};
// Just `media` has to be sent. `recipe` and `run` are independent, so any combination of the two
// can arrive.
static constexpr ArgSpec kArgs_subs_start[] = {{"media", text}, opt("recipe", text), opt("run", boolean)};
static constexpr ArgSpec kArgs_subs_unplace[] = {{"id", text}};
static constexpr ArgSpec kArgs_sync_effects[] = {{"email", text}};
static constexpr ArgSpec kArgs_sync_metadata_cloud[] = {{"email", text}};
static constexpr ArgSpec kArgs_sync_presets_cloud[] = {{"email", text}};
static constexpr ArgSpec kArgs_sync_sfx_cloud[] = {{"email", text}};
static constexpr ArgSpec kArgs_upd_install[] = {opt("quiet", boolean)};
static constexpr ArgSpec kArgs_upd_relaunch[] = {opt("quiet", boolean)};
// The keys differ from those of save_my_preset, which says `code` and `presetType` where this says
// newCode and newType. All six are required, so a caller sends unchanged members along with the
// changed ones.
static constexpr ArgSpec kArgs_update_my_preset[] = {{"id", text},        {"newName", text}, {"newDescription", text},
                                                     {"newFolder", text}, {"newCode", text}, {"newType", text}};
// Same key and type as the array below, but kept apart so that one command can gain an argument
// without changing the other.
static constexpr ArgSpec kArgs_update_quick_shortcut[] = {{"shortcutStr", text}};
static constexpr ArgSpec kArgs_update_shortcut[] = {{"shortcutStr", text}};

// Sorted by name, bytewise: find_command searches it by halves.
static constexpr CommandSpec kCommands[] = {
    {"account_api", blocking_pool, none, kArgs_account_api, Reply::json, can_fail, "account"},
    {"add_sfx_path", calling_thread, app, kArgs_add_sfx_path, Reply::text_list, never_fails, "library"},
    {"add_split_path", calling_thread, app, kArgs_add_split_path, Reply::nothing, never_fails, "library"},
    {"anim_begin", calling_thread, app, kArgs_anim_begin, Reply::nothing, can_fail, "pictures"},
    {"anim_cached", calling_thread, none, kArgs_anim_cached, Reply::opt_text, can_fail, "pictures"},
    {"anim_cancel", calling_thread, none, kArgs_anim_cancel, Reply::nothing, never_fails, "pictures"},
    {"anim_finish", blocking_pool, none, kArgs_anim_finish, Reply::json, can_fail, "pictures"},
    {"anim_frame", calling_thread, none, kArgs_anim_frame, Reply::nothing, can_fail, "pictures"},
    {"anim_state", calling_thread, none, {}, Reply::json, never_fails, "pictures"},
    {"app_location_issue", calling_thread, none, {}, Reply::text, never_fails, "shell"},
    {"apply_pending_changes", blocking_pool, none, {}, Reply::json, can_fail, "shell"},
    {"audio_find", blocking_pool, none, {}, Reply::json, can_fail, "music"},
    {"audio_find_files", blocking_pool, none, kArgs_audio_find_files, Reply::json, can_fail, "music"},
    {"audio_find_kind", blocking_pool, none, kArgs_audio_find_kind, Reply::json, can_fail, "music"},
    {"audio_find_stop", calling_thread, none, {}, Reply::nothing, never_fails, "dispatcher"},
    {"audio_probe", blocking_pool, none, kArgs_audio_probe, Reply::json, can_fail, "music"},
    {"browser_login", blocking_pool, none, {}, Reply::text, can_fail, "account"},
    {"browser_login_cancel", calling_thread, none, {}, Reply::nothing, never_fails, "dispatcher"},
    {"cancel_drag", calling_thread, none, {}, Reply::nothing, never_fails, "shell"},
    {"capture_window", calling_thread, window, {}, Reply::text, can_fail, "shell"},
    {"clip_image", calling_thread, none, {}, Reply::opt_json, never_fails, "footage"},
    {"clip_text", calling_thread, none, {}, Reply::opt_text, never_fails, "shell"},
    {"clipboard_files", calling_thread, none, {}, Reply::text_list, never_fails, "shell"},
    {"cloud_lib_download", blocking_pool, none, kArgs_cloud_lib_download, Reply::text, can_fail, "library"},
    {"cloud_music_cache", blocking_pool, none, kArgs_cloud_music_cache, Reply::text, can_fail, "library"},
    {"cloud_music_folder", blocking_pool, none, kArgs_cloud_music_folder, Reply::json, never_fails, "library"},
    {"cloud_music_info", blocking_pool, none, kArgs_cloud_music_info, Reply::json, never_fails, "library"},
    {"cloud_music_rows", blocking_pool, none, kArgs_cloud_music_rows, Reply::json, never_fails, "library"},
    {"color_adj_add", blocking_pool, none, kArgs_color_adj_add, Reply::json, can_fail, "pictures"},
    {"color_analyze", blocking_pool, none, kArgs_color_analyze, Reply::json, can_fail, "pictures"},
    {"color_apply", blocking_pool, none, kArgs_color_apply, Reply::json, can_fail, "pictures"},
    {"color_fx_install", calling_thread, app, kArgs_color_fx_install, Reply::json, can_fail, "pictures"},
    {"color_grab", blocking_pool, none, {}, Reply::json, can_fail, "pictures"},
    {"color_lut_save", blocking_pool, none, kArgs_color_lut_save, Reply::json, can_fail, "pictures"},
    {"color_state", calling_thread, none, {}, Reply::json, never_fails, "pictures"},
    {"color_undo", blocking_pool, none, {}, Reply::json, can_fail, "pictures"},
    {"confirm_drag", calling_thread, none, {}, Reply::nothing, never_fails, "shell"},
    {"create_preset_folder", calling_thread, app, kArgs_create_preset_folder, Reply::nothing, never_fails, "bridge"},
    {"cursor_in_window", calling_thread, window, {}, Reply::opt_cursor, never_fails, "shell"},
    {"cutout_dir_set", calling_thread, app, kArgs_cutout_dir_set, Reply::json, can_fail, "pictures"},
    {"cutout_edit_save", calling_thread, none, kArgs_cutout_edit_save, Reply::text, can_fail, "pictures"},
    {"cutout_frame_save", calling_thread, none, kArgs_cutout_frame_save, Reply::text, can_fail, "pictures"},
    {"cutout_model_delete", calling_thread, app, {}, Reply::json, can_fail, "pictures"},
    {"cutout_model_get", blocking_pool, none, {}, Reply::json, can_fail, "pictures"},
    {"cutout_paste", calling_thread, none, {}, Reply::text, can_fail, "pictures"},
    {"cutout_reveal", calling_thread, none, kArgs_cutout_reveal, Reply::boolean, never_fails, "pictures"},
    {"cutout_run", blocking_pool, none, kArgs_cutout_run, Reply::json, can_fail, "pictures"},
    {"cutout_save", calling_thread, app, kArgs_cutout_save, Reply::text, can_fail, "pictures"},
    {"cutout_state", calling_thread, app, {}, Reply::json, never_fails, "pictures"},
    {"cutout_upscale", blocking_pool, none, kArgs_cutout_upscale, Reply::json, can_fail, "pictures"},
    {"davinci_apply", calling_thread, app, kArgs_davinci_apply, Reply::text, can_fail, "bridge"},
    {"davinci_apply_preset", calling_thread, app, kArgs_davinci_apply_preset, Reply::text, can_fail, "bridge"},
    {"davinci_bridge_alive", calling_thread, none, {}, Reply::boolean, never_fails, "bridge"},
    // A job that threw answers "resolve|" and what the exception said.
    {"davinci_cmd", blocking_pool, none, kArgs_davinci_cmd, Reply::json, can_fail, "bridge", "resolve|{}"},
    {"davinci_delete_effect", calling_thread, none, kArgs_davinci_delete_effect, Reply::nothing, can_fail, "bridge"},
    {"davinci_last_applied", calling_thread, none, {}, Reply::opt_text, never_fails, "bridge"},
    {"davinci_list_request", calling_thread, none, {}, Reply::text, can_fail, "bridge"},
    {"davinci_list_result", calling_thread, none, kArgs_davinci_list_result, Reply::opt_text, never_fails, "bridge"},
    {"davinci_reorder_effects", calling_thread, none, kArgs_davinci_reorder_effects, Reply::nothing, can_fail, "bridge"},
    {"davinci_set_params", calling_thread, none, kArgs_davinci_set_params, Reply::nothing, can_fail, "bridge"},
    {"davinci_write_controls_map", calling_thread, none, kArgs_davinci_write_controls_map, Reply::nothing, can_fail, "bridge"},
    {"delete_my_preset", calling_thread, app, kArgs_delete_my_preset, Reply::nothing, never_fails, "bridge"},
    {"delete_preset_folder", calling_thread, app, kArgs_delete_preset_folder, Reply::nothing, never_fails, "bridge"},
    {"dev_build", calling_thread, none, {}, Reply::boolean, never_fails, "dispatcher"},
    {"dev_eval_result", calling_thread, none, kArgs_dev_eval_result, Reply::nothing, never_fails, "dispatcher"},
    {"emoji_catalog", blocking_pool, none, {}, Reply::json, can_fail, "pictures"},
    {"emoji_file", blocking_pool, none, kArgs_emoji_file, Reply::text, can_fail, "pictures"},
    {"emoji_pack", blocking_pool, none, kArgs_emoji_pack, Reply::json, can_fail, "pictures"},
    {"emoji_render", blocking_pool, none, kArgs_emoji_render, Reply::json, can_fail, "pictures"},
    {"emoji_state", calling_thread, none, {}, Reply::json, never_fails, "pictures"},
    {"emoji_tgs", blocking_pool, none, kArgs_emoji_tgs, Reply::text, can_fail, "pictures"},
    {"fonts_cache_clear", blocking_pool, none, {}, Reply::json, can_fail, "fonts"},
    {"fonts_catalog", blocking_text, none, {}, Reply::json, can_fail, "fonts"},
    {"fonts_catalog_refresh", blocking_pool, none, {}, Reply::boolean, can_fail, "fonts"},
    {"fonts_fav", blocking_pool, none, kArgs_fonts_fav, Reply::json, can_fail, "fonts"},
    {"fonts_install", blocking_pool, none, kArgs_fonts_install, Reply::json, can_fail, "fonts"},
    {"fonts_preview", blocking_pool, none, kArgs_fonts_preview, Reply::json, can_fail, "fonts"},
    {"fonts_remove", blocking_pool, none, kArgs_fonts_remove, Reply::json, can_fail, "fonts"},
    {"fonts_state", blocking_pool, none, {}, Reply::json, can_fail, "fonts"},
    {"footage_add_source", blocking_pool, none, kArgs_footage_add_source, Reply::json, can_fail, "footage"},
    {"footage_available", blocking_pool, none, {}, Reply::boolean, never_fails, "footage"},
    {"footage_cache_clear", blocking_pool, none, {}, Reply::nothing, never_fails, "footage"},
    {"footage_data_get", blocking_pool, none, {}, Reply::json, can_fail, "footage"},
    {"footage_data_set", blocking_pool, none, kArgs_footage_data_set, Reply::nothing, can_fail, "footage"},
    {"footage_find", blocking_pool, none, {}, Reply::json, can_fail, "footage"},
    {"footage_find_stop", blocking_pool, none, {}, Reply::nothing, never_fails, "footage"},
    {"footage_get_exclude", blocking_pool, none, kArgs_footage_get_exclude, Reply::text_list, can_fail, "footage"},
    {"footage_inbox_add_dir", blocking_pool, none, kArgs_footage_inbox_add_dir, Reply::nothing, can_fail, "footage"},
    {"footage_inbox_clip", blocking_pool, none, kArgs_footage_inbox_clip, Reply::nothing, never_fails, "footage"},
    {"footage_inbox_copy", blocking_pool, none, kArgs_footage_inbox_copy, Reply::text, can_fail, "footage"},
    {"footage_inbox_drop", blocking_pool, none, kArgs_footage_inbox_drop, Reply::json, can_fail, "footage"},
    {"footage_inbox_hide", blocking_pool, none, kArgs_footage_inbox_hide, Reply::nothing, can_fail, "footage"},
    {"footage_inbox_order", blocking_pool, none, kArgs_footage_inbox_order, Reply::nothing, can_fail, "footage"},
    {"footage_inbox_rm_dir", blocking_pool, none, kArgs_footage_inbox_rm_dir, Reply::nothing, can_fail, "footage"},
    {"footage_inbox_source", blocking_pool, none, kArgs_footage_inbox_source, Reply::nothing, can_fail, "footage"},
    {"footage_inbox_state", blocking_pool, none, kArgs_footage_inbox_state, Reply::json, never_fails, "footage"},
    {"footage_inbox_unhide", blocking_pool, none, kArgs_footage_inbox_unhide, Reply::nothing, can_fail, "footage"},
    {"footage_items", blocking_pool, none, {}, Reply::json, never_fails, "footage"},
    {"footage_loop", blocking_pool, none, kArgs_footage_loop, Reply::nothing, never_fails, "footage"},
    {"footage_peek", blocking_pool, none, kArgs_footage_peek, Reply::json, can_fail, "footage"},
    {"footage_prepare", blocking_pool, none, kArgs_footage_prepare, Reply::nothing, never_fails, "footage"},
    {"footage_prepare_all", blocking_pool, none, kArgs_footage_prepare_all, Reply::nothing, never_fails, "footage"},
    {"footage_remove_source", blocking_pool, none, kArgs_footage_remove_source, Reply::json, can_fail, "footage"},
    {"footage_rescan", blocking_pool, none, {}, Reply::nothing, never_fails, "footage"},
    {"footage_scrub", blocking_pool, none, kArgs_footage_scrub, Reply::json, can_fail, "footage"},
    {"footage_set_cache_limit", blocking_pool, none, kArgs_footage_set_cache_limit, Reply::nothing, never_fails, "footage"},
    {"footage_set_exclude", blocking_pool, none, kArgs_footage_set_exclude, Reply::json, can_fail, "footage"},
    {"footage_set_stock_route", blocking_pool, none, kArgs_footage_set_stock_route, Reply::json, never_fails, "footage"},
    {"footage_state", blocking_pool, none, {}, Reply::json, can_fail, "footage"},
    {"footage_stock_dl", blocking_pool, none, kArgs_footage_stock_dl, Reply::text, can_fail, "footage"},
    {"footage_stock_prep", blocking_pool, none, kArgs_footage_stock_prep, Reply::json, can_fail, "footage"},
    {"footage_stock_search", blocking_pool, none, kArgs_footage_stock_search, Reply::json, can_fail, "footage"},
    {"footage_thumbs", blocking_pool, none, kArgs_footage_thumbs, Reply::nothing, can_fail, "footage"},
    {"footage_thumbs_cancel", blocking_pool, none, {}, Reply::nothing, never_fails, "footage"},
    {"footage_view", blocking_pool, none, kArgs_footage_view, Reply::json, can_fail, "footage"},
    {"get_ai_enabled", calling_thread, app, {}, Reply::boolean, never_fails, "shell"},
    {"get_autostart", calling_thread, none, {}, Reply::boolean, never_fails, "shell"},
    {"get_center_on_screen", calling_thread, app, {}, Reply::boolean, never_fails, "shell"},
    {"get_current_shortcut", calling_thread, app, {}, Reply::text, never_fails, "shell"},
    {"get_delay", calling_thread, app, {}, Reply::f32, never_fails, "shell"},
    {"get_disabled_effects", calling_thread, app, {}, Reply::text_list, never_fails, "bridge"},
    {"get_dock_autohide", calling_thread, app, {}, Reply::boolean, never_fails, "shell"},
    {"get_dock_edge", calling_thread, app, {}, Reply::text, never_fails, "shell"},
    {"get_dock_mode", calling_thread, app, {}, Reply::boolean, never_fails, "dispatcher"},
    {"get_dock_to_resolve", calling_thread, app, {}, Reply::boolean, never_fails, "shell"},
    {"get_effect_code", calling_thread, app, kArgs_get_effect_code, Reply::text, can_fail, "bridge"},
    {"get_export_path", calling_thread, app, {}, Reply::text, never_fails, "library"},
    {"get_font_styles", calling_thread, none, kArgs_get_font_styles, Reply::text_list, never_fails, "dispatcher"},
    {"get_import_dir", calling_thread, app, kArgs_get_import_dir, Reply::text, never_fails, "library"},
    {"get_installed_effect_ids", calling_thread, app, {}, Reply::text_list, never_fails, "bridge"},
    {"get_installed_plugins", calling_thread, app, {}, Reply::installed_plugins, never_fails, "bridge"},
    {"get_lib_store", calling_thread, app, {}, Reply::json, never_fails, "library"},
    {"get_library", calling_thread, app, kArgs_get_library, Reply::effect_list, can_fail, "bridge"},
    {"get_my_plugins", blocking_pool, none, kArgs_get_my_plugins, Reply::json, can_fail, "bridge"},
    {"get_my_presets", calling_thread, app, {}, Reply::preset_list, never_fails, "bridge"},
    {"get_nickname", calling_thread, app, {}, Reply::opt_text, never_fails, "account"},
    {"get_onboarding_done", calling_thread, app, {}, Reply::boolean, never_fails, "shell"},
    {"get_plugins", blocking_pool, none, {}, Reply::json, can_fail, "bridge"},
    {"get_preset_folders", calling_thread, app, {}, Reply::text_list, never_fails, "bridge"},
    {"get_previews_path", calling_thread, app, {}, Reply::text, never_fails, "library"},
    {"get_quick_shortcut", calling_thread, app, {}, Reply::text, never_fails, "shell"},
    {"get_resolve_templates_path_config", calling_thread, app, {}, Reply::text, never_fails, "bridge"},
    {"get_saved_email", calling_thread, app, {}, Reply::opt_text, never_fails, "account"},
    {"get_sfx_cloud_lib", calling_thread, app, kArgs_get_sfx_cloud_lib, Reply::cloud_switch, never_fails, "library"},
    {"get_sfx_files", blocking_text, none, kArgs_get_sfx_files, Reply::json, can_fail, "library"},
    {"get_sfx_paths", calling_thread, app, kArgs_get_sfx_paths, Reply::text_list, never_fails, "library"},
    {"get_sfx_volume", calling_thread, app, {}, Reply::f32, never_fails, "library"},
    {"get_split_paths", calling_thread, app, {}, Reply::text_list, never_fails, "library"},
    {"get_system_fonts", calling_thread, none, {}, Reply::text_list, never_fails, "dispatcher"},
    {"get_telemetry_enabled", calling_thread, app, {}, Reply::boolean, never_fails, "shell"},
    {"get_ui_flag", calling_thread, app, kArgs_get_ui_flag, Reply::boolean, never_fails, "shell"},
    {"get_ui_zoom", calling_thread, app, {}, Reply::f64, never_fails, "shell"},
    {"get_work_area", calling_thread, window, {}, Reply::work_area, never_fails, "shell"},
    {"gpu_free", blocking_pool, none, {}, Reply::json, can_fail, "engines"},
    {"gpu_info", blocking_pool, none, {}, Reply::json, can_fail, "engines"},
    {"host_files", blocking_pool, none, kArgs_host_files, Reply::json, can_fail, "account"},
    {"hotkey_failures", calling_thread, none, {}, Reply::hotkey_failures, never_fails, "shell"},
    {"inbox_fetch", blocking_pool, none, {}, Reply::json, can_fail, "account"},
    {"inbox_read", blocking_pool, none, kArgs_inbox_read, Reply::boolean, can_fail, "account"},
    {"install_custom_preset_to_davinci", calling_thread, none, kArgs_install_custom_preset_to_davinci, Reply::nothing, can_fail,
     "bridge"},
    {"install_effects_to_resolve", calling_thread, app, {}, Reply::u64, never_fails, "dispatcher"},
    {"install_plugin_from_url", calling_thread, app, kArgs_install_plugin_from_url, Reply::nothing, can_fail, "bridge"},
    {"is_davinci_present", calling_thread, none, {}, Reply::boolean, never_fails, "bridge"},
    {"is_vault_ready", calling_thread, app, {}, Reply::boolean, never_fails, "bridge"},
    {"launched_by_autostart", calling_thread, none, {}, Reply::boolean, never_fails, "dispatcher"},
    {"linkdl_cancel", blocking_pool, none, kArgs_linkdl_cancel, Reply::nothing, can_fail, "linkdl"},
    {"linkdl_clear_history", blocking_pool, none, {}, Reply::nothing, never_fails, "linkdl"},
    {"linkdl_preview", blocking_pool, none, kArgs_linkdl_preview, Reply::json, can_fail, "linkdl"},
    {"linkdl_probe", blocking_pool, none, kArgs_linkdl_probe, Reply::json, can_fail, "linkdl"},
    {"linkdl_remove", blocking_pool, none, kArgs_linkdl_remove, Reply::nothing, can_fail, "linkdl"},
    {"linkdl_retry", blocking_pool, none, kArgs_linkdl_retry, Reply::json, can_fail, "linkdl"},
    {"linkdl_set_dir", blocking_pool, none, kArgs_linkdl_set_dir, Reply::json, can_fail, "linkdl"},
    {"linkdl_start", blocking_pool, none, kArgs_linkdl_start, Reply::json, can_fail, "linkdl"},
    {"linkdl_state", blocking_pool, none, {}, Reply::json, can_fail, "linkdl"},
    {"linkdl_storyboard", blocking_pool, none, kArgs_linkdl_storyboard, Reply::json, can_fail, "linkdl"},
    {"linkdl_tools_update", blocking_pool, none, {}, Reply::json, can_fail, "linkdl"},
    {"load_sfx_metadata", calling_thread, app, kArgs_load_sfx_metadata, Reply::sfx_metadata, never_fails, "library"},
    {"log_preset_use", calling_thread, app, kArgs_log_preset_use, Reply::nothing, never_fails, "bridge"},
    {"log_sfx_event", calling_thread, app, kArgs_log_sfx_event, Reply::nothing, never_fails, "library"},
    {"log_sfx_impressions", calling_thread, app, kArgs_log_sfx_impressions, Reply::nothing, never_fails, "library"},
    {"log_usage", calling_thread, app, kArgs_log_usage, Reply::nothing, never_fails, "account"},
    {"login_user", blocking_pool, none, kArgs_login_user, Reply::text, can_fail, "account"},
    {"logout", calling_thread, app, {}, Reply::nothing, never_fails, "account"},
    {"modules_cancel", calling_thread, app, kArgs_modules_cancel, Reply::nothing, can_fail, "engines"},
    {"modules_delete", blocking_pool, none, kArgs_modules_delete, Reply::json, can_fail, "engines"},
    {"modules_install", calling_thread, app, {}, Reply::boolean, never_fails, "engines"},
    {"modules_pause", calling_thread, app, kArgs_modules_pause, Reply::nothing, can_fail, "engines"},
    {"modules_state", blocking_pool, none, {}, Reply::json, never_fails, "engines"},
    {"modules_want", calling_thread, app, kArgs_modules_want, Reply::nothing, can_fail, "engines"},
    {"music_ai_search", blocking_pool, none, kArgs_music_ai_search, Reply::json, can_fail, "engines"},
    {"music_ai_similar", blocking_pool, none, kArgs_music_ai_similar, Reply::json, can_fail, "engines"},
    {"music_cancel", blocking_pool, none, kArgs_music_cancel, Reply::nothing, never_fails, "music"},
    {"music_place", blocking_pool, none, kArgs_music_place, Reply::json, can_fail, "music"},
    {"music_quota", blocking_pool, none, {}, Reply::json, can_fail, "music"},
    {"music_refit", blocking_pool, none, kArgs_music_refit, Reply::nothing, can_fail, "music"},
    {"music_reroll", blocking_pool, none, kArgs_music_reroll, Reply::json, can_fail, "music"},
    {"music_run", blocking_pool, none, kArgs_music_run, Reply::json, can_fail, "music"},
    {"music_segment", blocking_pool, none, kArgs_music_segment, Reply::json, can_fail, "library"},
    {"music_smart_search", blocking_pool, none, kArgs_music_smart_search, Reply::json, can_fail, "engines"},
    {"music_state", blocking_pool, none, kArgs_music_state, Reply::json, can_fail, "music"},
    {"music_unplace", blocking_pool, none, kArgs_music_unplace, Reply::json, can_fail, "music"},
    {"music_volume", blocking_pool, none, kArgs_music_volume, Reply::nothing, can_fail, "music"},
    {"musicgen_available", blocking_pool, none, {}, Reply::boolean, never_fails, "engines"},
    {"musicgen_delete", blocking_pool, none, kArgs_musicgen_delete, Reply::nothing, can_fail, "engines"},
    {"musicgen_dir", calling_thread, none, {}, Reply::text, never_fails, "engines"},
    {"musicgen_generate", blocking_pool, none, kArgs_musicgen_generate, Reply::json, can_fail, "engines"},
    {"musicgen_probe", blocking_pool, none, {}, Reply::json, can_fail, "engines"},
    {"musicgen_unload", blocking_pool, none, {}, Reply::nothing, can_fail, "engines"},
    {"notify_show", calling_thread, none, kArgs_notify_show, Reply::nothing, never_fails, "account"},
    {"notify_tg", blocking_pool, none, kArgs_notify_tg, Reply::json, can_fail, "account"},
    {"open_folder", calling_thread, none, kArgs_open_folder, Reply::nothing, can_fail, "shell"},
    {"open_logs", calling_thread, app, {}, Reply::nothing, can_fail, "shell"},
    {"open_url", calling_thread, app, kArgs_open_url, Reply::nothing, never_fails, "shell"},
    {"people_api", blocking_pool, none, kArgs_people_api, Reply::json, can_fail, "account"},
    {"people_avatar", blocking_pool, none, kArgs_people_avatar, Reply::text, can_fail, "account"},
    {"people_avatar_set", blocking_pool, none, kArgs_people_avatar_set, Reply::json, can_fail, "account"},
    {"people_live", calling_thread, none, kArgs_people_live, Reply::json, never_fails, "shell"},
    {"people_track_cache", blocking_pool, none, kArgs_people_track_cache, Reply::text, can_fail, "account"},
    {"people_track_upload", blocking_pool, none, kArgs_people_track_upload, Reply::json, can_fail, "account"},
    {"plugins_feed", blocking_pool, none, kArgs_plugins_feed, Reply::json, can_fail, "account"},
    {"prepare_drag_sequence", calling_thread, app_window, kArgs_prepare_drag_sequence, Reply::nothing, never_fails, "library"},
    {"quick_expand", calling_thread, app, {}, Reply::nothing, never_fails, "shell"},
    {"quick_hide", calling_thread, app, {}, Reply::nothing, never_fails, "shell"},
    {"quick_is_front", calling_thread, app, {}, Reply::boolean, never_fails, "shell"},
    {"remember_window_size", calling_thread, app_window, {}, Reply::nothing, never_fails, "shell"},
    {"remove_sfx_path", calling_thread, app, kArgs_remove_sfx_path, Reply::text_list, never_fails, "library"},
    {"rename_my_preset", calling_thread, app, kArgs_rename_my_preset, Reply::nothing, never_fails, "bridge"},
    {"render_watch_set", calling_thread, app, kArgs_render_watch_set, Reply::json, never_fails, "dispatcher"},
    {"render_watch_state", calling_thread, none, {}, Reply::json, never_fails, "account"},
    {"report_cloud_claim", blocking_pool, none, kArgs_report_cloud_claim, Reply::nothing, can_fail, "account"},
    {"report_error", calling_thread, app, kArgs_report_error, Reply::nothing, never_fails, "account"},
    {"reset_dock_calibration", calling_thread, app, {}, Reply::nothing, never_fails, "shell"},
    {"resolve_bridge", blocking_pool, none, kArgs_resolve_bridge, Reply::json, can_fail, "bridge"},
    {"reveal_in_explorer", calling_thread, none, kArgs_reveal_in_explorer, Reply::nothing, never_fails, "shell"},
    {"save_my_preset", calling_thread, app, kArgs_save_my_preset, Reply::text, never_fails, "bridge"},
    {"save_sfx_metadata", calling_thread, app, kArgs_save_sfx_metadata, Reply::nothing, can_fail, "library"},
    {"scan_installed_drfx", calling_thread, none, {}, Reply::text_list, never_fails, "bridge"},
    {"send_feedback", blocking_pool, none, kArgs_send_feedback, Reply::nothing, can_fail, "account"},
    {"set_ai_enabled", calling_thread, app, kArgs_set_ai_enabled, Reply::nothing, never_fails, "shell"},
    {"set_autostart", calling_thread, none, kArgs_set_autostart, Reply::nothing, can_fail, "shell"},
    {"set_center_on_screen", calling_thread, app, kArgs_set_center_on_screen, Reply::nothing, never_fails, "shell"},
    {"set_custom_preset_installed", calling_thread, app, kArgs_set_custom_preset_installed, Reply::nothing, can_fail, "bridge"},
    {"set_delay", calling_thread, app, kArgs_set_delay, Reply::nothing, never_fails, "shell"},
    {"set_dock_autohide", calling_thread, app, kArgs_set_dock_autohide, Reply::nothing, never_fails, "shell"},
    {"set_dock_edge", calling_thread, app, kArgs_set_dock_edge, Reply::nothing, never_fails, "shell"},
    {"set_dock_mode", calling_thread, app, kArgs_set_dock_mode, Reply::nothing, never_fails, "shell"},
    {"set_dock_to_resolve", calling_thread, app, kArgs_set_dock_to_resolve, Reply::nothing, never_fails, "shell"},
    {"set_effect_enabled", calling_thread, app, kArgs_set_effect_enabled, Reply::boolean, never_fails, "bridge"},
    {"set_export_path", calling_thread, app, kArgs_set_export_path, Reply::nothing, never_fails, "library"},
    {"set_lib_store", blocking_pool, none, kArgs_set_lib_store, Reply::text, can_fail, "library"},
    {"set_onboarding_done", calling_thread, app, kArgs_set_onboarding_done, Reply::nothing, never_fails, "shell"},
    {"set_plugin_enabled", calling_thread, app, kArgs_set_plugin_enabled, Reply::nothing, can_fail, "bridge"},
    {"set_resolve_templates_path", calling_thread, app, kArgs_set_resolve_templates_path, Reply::nothing, never_fails, "bridge"},
    {"set_sfx_cloud_lib", calling_thread, app, kArgs_set_sfx_cloud_lib, Reply::nothing, never_fails, "library"},
    {"set_sfx_volume", calling_thread, app, kArgs_set_sfx_volume, Reply::nothing, never_fails, "library"},
    {"set_telemetry_enabled", calling_thread, app, kArgs_set_telemetry_enabled, Reply::nothing, never_fails, "shell"},
    {"set_tray_lang", calling_thread, app, kArgs_set_tray_lang, Reply::nothing, never_fails, "shell"},
    {"set_ui_flag", calling_thread, app, kArgs_set_ui_flag, Reply::nothing, never_fails, "shell"},
    {"set_ui_zoom", calling_thread, app, kArgs_set_ui_zoom, Reply::f64, never_fails, "shell"},
    {"set_window_transparent", calling_thread, window, kArgs_set_window_transparent, Reply::nothing, never_fails, "shell"},
    {"sfx_ai_available", calling_thread, none, {}, Reply::boolean, never_fails, "engines"},
    {"sfx_ai_cache_size", calling_thread, none, {}, Reply::u64, never_fails, "engines"},
    {"sfx_ai_cancel", blocking_pool, none, {}, Reply::json, can_fail, "engines"},
    {"sfx_ai_clear", calling_thread, none, {}, Reply::nothing, can_fail, "engines"},
    {"sfx_ai_forget", blocking_pool, none, kArgs_sfx_ai_forget, Reply::json, can_fail, "library"},
    {"sfx_ai_index", blocking_pool, none, kArgs_sfx_ai_index, Reply::json, can_fail, "engines"},
    {"sfx_ai_load", blocking_pool, none, kArgs_sfx_ai_load, Reply::json, can_fail, "engines"},
    {"sfx_ai_names", blocking_pool, none, kArgs_sfx_ai_names, Reply::json, can_fail, "engines"},
    {"sfx_ai_pause", blocking_pool, none, kArgs_sfx_ai_pause, Reply::json, can_fail, "engines"},
    {"sfx_ai_search", blocking_pool, none, kArgs_sfx_ai_search, Reply::json, can_fail, "engines"},
    {"sfx_ai_similar", blocking_pool, none, kArgs_sfx_ai_similar, Reply::json, can_fail, "engines"},
    {"sfx_cover_delete", calling_thread, app, kArgs_sfx_cover_delete, Reply::nothing, can_fail, "library"},
    {"sfx_cover_save", calling_thread, app, kArgs_sfx_cover_save, Reply::text, can_fail, "library"},
    {"sfx_covers_dir", calling_thread, app, {}, Reply::text, can_fail, "library"},
    {"sfx_drop_scan", blocking_pool, none, kArgs_sfx_drop_scan, Reply::json, can_fail, "library"},
    {"sfx_durations", blocking_pool, none, kArgs_sfx_durations, Reply::json, can_fail, "library"},
    {"sfx_import_files", blocking_pool, none, kArgs_sfx_import_files, Reply::json, can_fail, "library"},
    {"sfx_import_undo", calling_thread, app, kArgs_sfx_import_undo, Reply::u64, never_fails, "library"},
    {"sfx_media_base", calling_thread, none, {}, Reply::text, can_fail, "library"},
    // A trim that threw answers the exception's own text, without a frame.
    {"sfx_trim_file", blocking_pool, none, kArgs_sfx_trim_file, Reply::json, can_fail, "library", "{}"},
    {"sfx_trim_folder", blocking_pool, none, kArgs_sfx_trim_folder, Reply::json, can_fail, "library", "{}"},
    {"sfx_trim_revert", calling_thread, app, kArgs_sfx_trim_revert, Reply::nothing, can_fail, "library"},
    {"sfx_trim_revert_file", calling_thread, app, kArgs_sfx_trim_revert_file, Reply::nothing, can_fail, "library"},
    {"sfx_trim_status", calling_thread, app, {}, Reply::trim_status, never_fails, "library"},
    {"show_at_mouse", calling_thread, app_window, kArgs_show_at_mouse, Reply::nothing, never_fails, "shell"},
    {"snip_capture", blocking_pool, none, {}, Reply::json, can_fail, "footage"},
    {"status_watch_set", calling_thread, app, kArgs_status_watch_set, Reply::json, never_fails, "dispatcher"},
    {"subs_attach", blocking_pool, none, {}, Reply::json, can_fail, "subs"},
    {"subs_cancel", blocking_pool, none, kArgs_subs_cancel, Reply::nothing, can_fail, "subs"},
    {"subs_delete", blocking_pool, none, kArgs_subs_delete, Reply::nothing, can_fail, "subs"},
    {"subs_edit_api", blocking_pool, none, kArgs_subs_edit_api, Reply::json, can_fail, "subs"},
    {"subs_edit_close", blocking_pool, none, kArgs_subs_edit_close, Reply::nothing, can_fail, "subs"},
    {"subs_edit_open", blocking_pool, none, kArgs_subs_edit_open, Reply::json, can_fail, "subs"},
    {"subs_frame", blocking_pool, none, {}, Reply::json, can_fail, "subs"},
    {"subs_place", blocking_pool, none, kArgs_subs_place, Reply::json, can_fail, "subs"},
    {"subs_project", blocking_pool, none, kArgs_subs_project, Reply::json, can_fail, "subs"},
    {"subs_projects", blocking_pool, none, {}, Reply::json, can_fail, "subs"},
    {"subs_quota", blocking_pool, none, {}, Reply::json, can_fail, "subs"},
    {"subs_render", blocking_pool, none, kArgs_subs_render, Reply::nothing, can_fail, "subs"},
    {"subs_restyle", blocking_pool, none, kArgs_subs_restyle, Reply::nothing, can_fail, "subs"},
    {"subs_resume", blocking_pool, none, kArgs_subs_resume, Reply::nothing, can_fail, "subs"},
    {"subs_srt", blocking_pool, none, kArgs_subs_srt, Reply::text, can_fail, "subs"},
    {"subs_start", blocking_pool, none, kArgs_subs_start, Reply::json, can_fail, "subs"},
    {"subs_status", blocking_pool, none, {}, Reply::json, never_fails, "subs"},
    {"subs_styles", blocking_pool, none, {}, Reply::json, can_fail, "subs"},
    {"subs_timeline", blocking_pool, none, {}, Reply::json, can_fail, "subs"},
    {"subs_unplace", blocking_pool, none, kArgs_subs_unplace, Reply::json, can_fail, "subs"},
    // Its one answer is the text "effects off"; the page treats it either as a success or as a failure.
    {"sync_effects", blocking_pool, none, kArgs_sync_effects, Reply::text, can_fail, "account"},
    {"sync_metadata_cloud", blocking_pool, none, kArgs_sync_metadata_cloud, Reply::text, can_fail, "account"},
    {"sync_presets_cloud", blocking_pool, none, kArgs_sync_presets_cloud, Reply::text, can_fail, "account"},
    {"sync_sfx_cloud", blocking_pool, none, kArgs_sync_sfx_cloud, Reply::text, can_fail, "account"},
    {"sys_idle_secs", calling_thread, none, {}, Reply::u64, never_fails, "dispatcher"},
    {"uninstall_effects_from_resolve", blocking_pool, none, {}, Reply::nothing, can_fail, "bridge", "{}"},
    {"upd_check", blocking_pool, none, {}, Reply::json, can_fail, "shell"},
    {"upd_install", blocking_pool, none, kArgs_upd_install, Reply::nothing, can_fail, "shell"},
    {"upd_last_error", calling_thread, none, {}, Reply::opt_text, never_fails, "shell"},
    // null when nothing newer is offered, else the version text of the prefetched update.
    {"upd_prefetch", blocking_pool, none, {}, Reply::json, can_fail, "shell"},
    {"upd_relaunch", calling_thread, app, kArgs_upd_relaunch, Reply::nothing, can_fail, "shell"},
    {"upd_test_idle", calling_thread, none, {}, Reply::nothing, never_fails, "dispatcher"},
    {"update_my_preset", calling_thread, app, kArgs_update_my_preset, Reply::nothing, never_fails, "bridge"},
    {"update_quick_shortcut", calling_thread, app, kArgs_update_quick_shortcut, Reply::nothing, can_fail, "shell"},
    {"update_shortcut", calling_thread, app, kArgs_update_shortcut, Reply::nothing, can_fail, "shell"},
    {"usage_touch", calling_thread, none, {}, Reply::nothing, never_fails, "account"},
    {"wi_autoconnect_state", calling_thread, app, {}, Reply::json, never_fails, "bridge"},
};

// Compares each name with the one before it, starting at index 1 so that i - 1 stays in range. The
// order is bytewise, and '_' sorts before the lower-case letters: music_volume comes before
// musicgen_available because '_' is less than 'g', and get_lib_store before get_library because
// '_' is less than 'r'. A name that is a prefix of another comes first, as with subs_project and
// subs_projects.
constexpr bool names_strictly_ascending() {
  for (std::size_t i = 1; i < std::size(kCommands); ++i) {
    // Negating "less than" rejects equal neighbours as well as swapped ones, so a command entered
    // twice is caught by the same test.
    if (!(kCommands[i - 1].name < kCommands[i].name)) return false;
  }
  return true;
}
// Stops the build when a row is put in the wrong place. Without it the binary search could miss a
// row that is in the table, and the command would look unknown at run time.
static_assert(names_strictly_ascending(), "kCommands must stay sorted by name, without duplicates");

}  // namespace

// The view covers an array with static storage, so it and pointers to its rows stay valid for the
// whole run. CallArgs depends on this kind of lifetime, since it keeps a bare pointer to its row.
std::span<const CommandSpec> command_table() { return kCommands; }

// Works on a table given by the caller, which must be sorted by name in the same bytewise order;
// the compile-time check covers kCommands alone. The result points into that table and is valid
// only as long as the table is. An empty table gives null.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
  // Finds the first row whose name is not less than the one sought. The comparison takes a row on
  // the left and a bare name on the right, which is the order lower_bound calls it in, so no
  // CommandSpec has to be made up for the search.
  const auto it = std::lower_bound(table.begin(), table.end(), name,
                                   [](const CommandSpec& c, std::string_view n) { return c.name < n; });
  // The search lands on a neighbour when the name is unknown, so equality still has to be tested.
  // Looking for "clip" stops at clip_image, which differs, and gives null. A name past the last
  // row gives end(), which must be ruled out before it is dereferenced.
  return it != table.end() && it->name == name ? &*it : nullptr;
}

// The array turns into a span by itself, and the second argument selects the overload above, so
// this does not call itself.
const CommandSpec* find_command(std::string_view name) { return find_command(kCommands, name); }

namespace {

// Shared by the two number forms and by the cursor pair. Whole numbers count as numbers too, so 1
// is accepted where 1.0 would be.
bool is_number_or_null(const json::Value& v) { return v.is_number() || v.is_null(); }

// True when v is an array and each item passes the test. An empty array passes, having no item to
// fail, so forms with a fixed length must check the size as well. The test is a plain function
// pointer, which means a lambda given here cannot capture anything.
bool all_items(const json::Value& v, bool (*item)(const json::Value&)) {
  // Comes first so that an object or a scalar is refused without its contents being looked at.
  if (!v.is_array()) return false;
  return std::all_of(v.begin(), v.end(), item);
}

}  // namespace

// Checks the outer shape of a reply against the form declared in a row, without changing or
// converting it. The depth varies: list forms with simple items are checked item by item, while
// forms that stand for records are checked just for being an object or an array. The switch has no
// default, so a compiler that warns about unhandled enumerators can point out a new form that
// lacks its case.
bool has_reply_form(Reply form, const json::Value& v) {
  switch (form) {
    case Reply::nothing:
      // Exactly null: an empty object or an empty text is not "nothing". The fixed(nullptr)
      // replies of the built-in commands fit this form.
      return v.is_null();
    case Reply::boolean:
      // A 0 or 1 does not pass for a boolean.
      return v.is_boolean();
    case Reply::text:
      return v.is_string();
    case Reply::opt_text:
      // An absent text is null. An empty string is accepted too, but as a text that is there.
      return v.is_string() || v.is_null();
    case Reply::f32:
    case Reply::f64:
      return is_number_or_null(v);  // null for a value that is not finite
    case Reply::u64:
      // Asks for an unsigned number, so a reply should be made from an unsigned type, as with the
      // std::uint64_t{0} bound to install_effects_to_resolve. Negative numbers and fractions are
      // refused.
      return v.is_number_unsigned();
    case Reply::opt_u64:
      return v.is_number_unsigned() || v.is_null();
    case Reply::text_list:
      // [] passes, which is what get_font_styles and get_system_fonts answer. One null or number
      // among the texts fails the whole list.
      return all_items(v, [](const json::Value& i) { return i.is_string(); });
    case Reply::hotkey_failures:
      return all_items(v, [](const json::Value& i) {
        // Each item is a pair of an unsigned number and a text. [[2, "taken"]] passes, while
        // [["taken", 2]] and [[2]] do not. The array and size tests stand first so that the two
        // index reads stay within the item.
        return i.is_array() && i.size() == 2 && i[0].is_number_unsigned() && i[1].is_string();
      });
    case Reply::opt_cursor:
      // Either null as a whole or exactly two entries, each a number or null: [10.5, 20] and
      // [null, null] pass. [] gets through all_items and is stopped by the size test.
      return v.is_null() || (all_items(v, is_number_or_null) && v.size() == 2);
    case Reply::work_area:
      // Four whole numbers, with no null allowed: [0, 0, 1920, 1040] passes, and so does a
      // negative first entry. A fraction in one place or a fifth entry fails.
      return all_items(v, [](const json::Value& i) { return i.is_number_integer(); }) && v.size() == 4;
    case Reply::trim_status:
    case Reply::sfx_metadata:
    case Reply::cloud_switch:
    case Reply::installed_plugins:  // keyed by plug-in id
      // The four forms are told apart by name alone; their members are not looked at, so {} passes
      // for each of them.
      return v.is_object();
    case Reply::effect_list:
    case Reply::preset_list:
      // Items are not examined, so an array of the wrong kind of item still passes here.
      return v.is_array();
    case Reply::opt_json:
    case Reply::json:
      // Both forms accept whatever JSON there is, null included. Declaring opt_json instead of
      // json therefore tells the reader that null is expected but makes no difference to this
      // check.
      return true;
  }
  // Reached when form holds a number that is none of the enumerators handled above, for instance
  // after a cast. Such a form matches no reply.
  return false;
}

// Gives the enumerator's own spelling as text. The views point at string literals, so they can be
// kept without copying. A new form needs a case here as well as in has_reply_form.
std::string_view reply_form_name(Reply form) {
  switch (form) {
    case Reply::nothing: return "nothing";
    case Reply::boolean: return "boolean";
    case Reply::text: return "text";
    case Reply::opt_text: return "opt_text";
    case Reply::f32: return "f32";
    case Reply::f64: return "f64";
    case Reply::u64: return "u64";
    case Reply::opt_u64: return "opt_u64";
    case Reply::text_list: return "text_list";
    case Reply::hotkey_failures: return "hotkey_failures";
    case Reply::opt_json: return "opt_json";
    case Reply::opt_cursor: return "opt_cursor";
    case Reply::work_area: return "work_area";
    case Reply::installed_plugins: return "installed_plugins";
    case Reply::trim_status: return "trim_status";
    case Reply::sfx_metadata: return "sfx_metadata";
    case Reply::cloud_switch: return "cloud_switch";
    case Reply::effect_list: return "effect_list";
    case Reply::preset_list: return "preset_list";
    case Reply::json: return "json";
  }
  // Stands in for a value outside the handled enumerators, so a caller building a message gets
  // printable text instead of an empty view.
  return "?";
}

}  // namespace zv::commands
