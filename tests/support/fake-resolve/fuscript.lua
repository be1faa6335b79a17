-- Body of the fuscript stand-in. Accepts what the real host is given:
--   fuscript [-q] -l lua <script> [args...]    run a script file
--   fuscript [-q] -l lua -x <code>             run a line of code
-- Exit status: 0 when the script ran to its end, 1 when it raised, 2 for bad arguments.
local here = (arg[0]:match("^(.*)/[^/]*$") or ".")
package.path = here .. "/?.lua;" .. package.path
local fake = require("resolve")

local function usage(msg)
  io.stderr:write("fuscript: ", msg, "\nusage: fuscript [-q] -l lua <script> [args...] | -x <code>\n")
  os.exit(2)
end

local lang, script, code
local rest = {}
local i = 1
while i <= #arg do
  local a = arg[i]
  if script or code then rest[#rest + 1] = a
  elseif a == "-l" then lang = arg[i + 1]; i = i + 1
  elseif a == "-x" then code = arg[i + 1]; if not code then usage("-x needs code") end; i = i + 1
  elseif a == "-q" then -- quiet: nothing to silence here
  elseif a:sub(1, 1) == "-" then usage("unknown option " .. a)
  else script = a end
  i = i + 1
end
if lang and lang ~= "lua" then usage("only lua scripts are supported, not " .. lang) end
if not script and not code then usage("no script") end

local scenario = os.getenv("ZV_FAKE_RESOLVE_SCENARIO")
local live = os.getenv("ZV_FAKE_RESOLVE_LIVE")
if scenario and scenario ~= "" then
  fake.load_scenario(scenario)
elseif live and live ~= "" then
  fake.load({})  -- a live Resolve runs
else
  fake.load({ running = false })  -- no scenario: no Resolve to talk to
end
if live and live ~= "" then
  -- Fusion actions go to the live Resolve (resolve_host.lua), one file each, moved into place whole.
  local ffi = require("ffi")
  pcall(ffi.cdef, "int getpid(void);")
  local pid, n = tostring(ffi.C.getpid()), 0
  fake.set_action_handler(function(name, args)
    n = n + 1
    local base = string.format("%s/action.%s-%d", live, pid, n)
    local f = io.open(base .. ".tmp", "wb")
    if not f then return false end
    f:write(tostring(name), "\n", tostring(type(args) == "table" and args.filename or ""), "\n")
    f:close()
    return os.rename(base .. ".tmp", base) ~= nil
  end)
end
local journal = os.getenv("ZV_FAKE_RESOLVE_JOURNAL")
if journal and journal ~= "" then fake.set_journal_path(journal) end
fake.install_clock()
fake.install_globals(_G)

local chunk, err
if code then chunk, err = loadstring(code, "=(command line)")
else chunk, err = loadfile(script) end
if not chunk then
  io.stderr:write(tostring(err), "\n")
  os.exit(1)
end
_G.arg = { [0] = script or "-x" }
for k, v in ipairs(rest) do _G.arg[k] = v end

local ok, msg = xpcall(function() return chunk(unpack(rest)) end, debug.traceback)
io.stdout:flush()
if not ok then
  io.stderr:write(tostring(msg), "\n")
  os.exit(1)
end
os.exit(0)
