-- Body of the stand-in Resolve process (run by a copy of luajit named like Resolve's binary).
-- It only has to exist: it writes its pid to the pid file given and lives until that file is
-- removed or changed, SIGTERM arrives, or its lifetime (seconds, second argument) runs out, so a
-- test that dies never leaves it behind for long.
local here = (arg[0]:match("^(.*)/[^/]*$") or ".")
package.path = here .. "/?.lua;" .. package.path
local ffi = require("ffi")
ffi.cdef("int getpid(void); int poll(void *fds, unsigned long nfds, int timeout);")

local pidfile = arg[1]
local lifetime_s = tonumber(arg[2]) or 600
local pid = tostring(ffi.C.getpid())

local still_mine = require("pid_file").claim(pidfile, pid)

local waited_ms = 0
while waited_ms < lifetime_s * 1000 and still_mine() do
  ffi.C.poll(nil, 0, 100)
  waited_ms = waited_ms + 100
end
