-- The stand-in Resolve's pid file: written whole (a temporary sibling, then a rename), and the
-- check that it still names this process (a test ends the stand-in by removing or rewriting it).
--   local still_mine = require("pid_file").claim(pidfile, pid)
local M = {}

function M.claim(pidfile, pid)
  local tmp = pidfile .. ".tmp"
  local f = assert(io.open(tmp, "w"))
  f:write(pid, "\n")
  f:close()
  assert(os.rename(tmp, pidfile))
  return function()
    local h = io.open(pidfile, "r")
    if not h then return false end
    local s = h:read("*l")
    h:close()
    return s == pid
  end
end

return M
