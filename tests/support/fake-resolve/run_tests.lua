-- Runs every tests/*.lua file (or every *.lua file of the folder given as the first argument).
-- Each file returns a function(t) that registers cases with t.case. Prints one line per failure
-- and "N passed, N failed" last; exits 1 when anything failed.
local here = (arg[0]:match("^(.*)/[^/]*$") or ".")
local test_dir = arg[1] or (here .. "/tests")
package.path = here .. "/?.lua;" .. test_dir .. "/?.lua;" .. test_dir .. "/rig/?.lua;" .. package.path

local t = { here = here, test_dir = test_dir, source_dir = here .. "/../../..", cases = {} }

function t.case(name, fn) t.cases[#t.cases + 1] = { name = name, fn = fn } end

local function show(v) return require("resolve").describe(v) end

function t.eq(actual, expected, what)
  if actual ~= expected then
    error(string.format("%s: expected %s, got %s", what or "value", show(expected), show(actual)), 2)
  end
end

function t.ok(v, what)
  if not v then error((what or "condition") .. " does not hold", 2) end
end

function t.raises(fn, pattern, what)
  local ok, err = pcall(fn)
  if ok then error((what or "call") .. " did not raise", 2) end
  if pattern and not tostring(err):find(pattern) then
    error(string.format("%s raised %q, not matching %q", what or "call", tostring(err), pattern), 2)
  end
end

local made = {}

-- A fresh folder, removed after the case; `fast` puts it on /dev/shm when there is one (tests
-- that write a file a million times).
function t.tmpdir(fast)
  local where = ""
  if fast then
    local probe = io.open("/dev/shm/.", "r")
    if probe then probe:close(); where = " -p /dev/shm" end
  end
  local p = io.popen("mktemp -d" .. where)
  local d = p:read("*l")
  p:close()
  made[#made + 1] = d
  return d
end

local function remove_made()
  for _, d in ipairs(made) do os.execute("rm -rf '" .. d:gsub("'", "'\\''") .. "'") end
  made = {}
end

function t.write(path, text)
  local f = assert(io.open(path, "wb"))
  f:write(text)
  f:close()
end

function t.read(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local s = f:read("*a")
  f:close()
  return s
end

function t.sh_quote(s) return "'" .. tostring(s):gsub("'", "'\\''") .. "'" end

local p = io.popen("ls " .. t.sh_quote(test_dir) .. "/*.lua 2>/dev/null")
local files = {}
for f in p:lines() do files[#files + 1] = f end
p:close()

for _, f in ipairs(files) do
  local before = #t.cases
  local register = assert(loadfile(f))()
  register(t)
  for i = before + 1, #t.cases do t.cases[i].file = f:match("[^/]*$") end
end

local passed, failed = 0, 0
local fake = require("resolve")
for _, c in ipairs(t.cases) do
  local ok, err = xpcall(c.fn, debug.traceback)
  fake.restore_clock()
  fake.set_journal_path(nil)
  fake.set_journal_enabled(true)
  fake.set_action_handler(nil)
  remove_made()
  if ok then
    passed = passed + 1
  else
    failed = failed + 1
    print(string.format("FAIL %s: %s\n  %s", c.file, c.name, tostring(err)))
  end
end
print(string.format("%d passed, %d failed", passed, failed))
os.exit(failed == 0 and 0 or 1)
