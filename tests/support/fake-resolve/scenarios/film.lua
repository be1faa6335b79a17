-- The project "Фильм" with its timeline "Монтаж 1" (25 fps): the user's clip on "Video 1" and its
-- sound on "Audio 1", and the title template "Base" (Text+ lines with Followers) in the bin
-- "Zelvo Субтитры", as the subtitle placement expects it.
local function follower(name)
  return { name = name, id = "StyledTextFollower", inputs = { Text = "", Opacity1 = { keys = { [0] = 0, [8] = 1 } } } }
end

return {
  page = "edit",
  version = "19.1.4.11",
  clock = { start = 1700000000 },
  projects = {
    {
      name = "Фильм",
      fps = 25,
      media = {
        name = "Master",
        clips = { { name = "A001.mov", path = "/media/A001.mov", fps = 25, frames = 500, type = "Video + Audio" } },
        folders = {
          { name = "Zelvo Субтитры", clips = { { name = "Base", fps = 30, frames = 300, type = "Fusion Title", comp = {
            tools = {
              { name = "L1", id = "TextPlus", inputs = { StyledText = "" } },
              { name = "ACC", id = "TextPlus", inputs = { StyledText = "" } },
              { name = "L3", id = "TextPlus", inputs = { StyledText = "" } },
              follower("FL1"), follower("FACC"), follower("FL3"),
            } } } } },
        },
      },
      timelines = {
        {
          name = "Монтаж 1", start_frame = 90000, width = 1920, height = 1080, playhead = 90010,
          tracks = {
            video = { { name = "Video 1", items = { { clip = "A001.mov", start = 90000, duration = 250 } } } },
            audio = { { name = "Audio 1", subtype = "stereo", items = { { clip = "A001.mov", start = 90000, duration = 250 } } } },
          },
        },
      },
    },
  },
}
