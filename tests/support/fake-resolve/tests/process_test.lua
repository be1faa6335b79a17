-- The fuscript stand-in end to end, and the stand-in Resolve process as /proc shows it.
return function(t)
  local q = t.sh_quote
  local fuscript = t.here .. "/fuscript"

  -- Runs a command line and gives its standard output and exit status.
  local function run(cmd)
    local p = io.popen("{ " .. cmd .. "; } 2>/dev/null; echo \"rc=$?\"")
    local out = p:read("*a")
    p:close()
    local body, rc = out:match("^(.-)rc=(%d+)\n$")
    return body, tonumber(rc)
  end

  local function lines(s)
    local out = {}
    for l in s:gmatch("([^\n]*)\n") do out[#out + 1] = l end
    return out
  end

  local script = [[
local r = bmd.scriptapp("Resolve", "localhost")
if not r then print("E noscript"); return end
local p = r:GetProjectManager():GetCurrentProject()
local tl = p:GetCurrentTimeline()
print("K\tproject\t" .. p:GetName())
print("K\ttc\t" .. tl:GetCurrentTimecode())
bmd.wait(3)
print("K\ttime\t" .. os.time())
print("K\targ\t" .. tostring(arg[1]))
print("OK")
]]

  t.case("fuscript runs the script against the scenario from the environment", function()
    local d = t.tmpdir()
    t.write(d .. "/once_1.lua", script)
    local env = "ZV_FAKE_RESOLVE_SCENARIO=" .. q(t.here .. "/scenarios/edit_page.lua") ..
      " ZV_FAKE_RESOLVE_JOURNAL=" .. q(d .. "/journal.txt")
    local out, rc = run(env .. " " .. q(fuscript) .. " -l lua " .. q(d .. "/once_1.lua") .. " extra </dev/null")
    t.eq(rc, 0, "exit status")
    local l = lines(out)
    t.eq(#l, 5, "five lines: " .. out)
    t.eq(l[1], "K\tproject\tWedding", "project line")
    t.eq(l[2], "K\ttc\t01:00:00:10", "timecode line")
    t.eq(l[3], "K\ttime\t1700000003", "bmd.wait moved the virtual clock")
    t.eq(l[4], "K\targ\textra", "script arguments")
    t.eq(l[5], "OK", "last line")
    local journal = t.read(d .. "/journal.txt")
    t.ok(journal:find('bmd.scriptapp("Resolve")', 1, true), "journal has the lookup")
    t.ok(journal:find("Timeline.GetCurrentTimecode()", 1, true), "journal has the timeline call")
    os.execute("rm -rf " .. q(d))
  end)

  t.case("fuscript without a scenario, or with Resolve closed, gives the script no Resolve", function()
    local d = t.tmpdir()
    t.write(d .. "/s.lua", script)
    for _, env in ipairs({ "env -u ZV_FAKE_RESOLVE_SCENARIO",
                           "ZV_FAKE_RESOLVE_SCENARIO=" .. q(t.here .. "/scenarios/closed.lua") }) do
      local out, rc = run(env .. " " .. q(fuscript) .. " -l lua " .. q(d .. "/s.lua"))
      t.eq(out, "E noscript\n", "output with " .. env)
      t.eq(rc, 0, "exit status with " .. env)
    end
    os.execute("rm -rf " .. q(d))
  end)

  t.case("fuscript exit statuses: script error 1, bad arguments 2, -x runs code", function()
    local d = t.tmpdir()
    t.write(d .. "/boom.lua", 'print("before")\nerror("boom")\n')
    local cases = {
      { args = "-l lua " .. q(d .. "/boom.lua"), out = "before\n", rc = 1 },
      { args = "-l lua " .. q(d .. "/missing.lua"), out = "", rc = 1 },
      { args = "-l py " .. q(d .. "/boom.lua"), out = "", rc = 2 },
      { args = "-l lua", out = "", rc = 2 },
      { args = "-z " .. q(d .. "/boom.lua"), out = "", rc = 2 },
      { args = "-l lua -x 'print(Resolve() == nil)'", out = "true\n", rc = 0 },
    }
    for _, c in ipairs(cases) do
      local out, rc = run("env -u ZV_FAKE_RESOLVE_SCENARIO " .. q(fuscript) .. " " .. c.args)
      t.eq(out, c.out, "output of " .. c.args)
      t.eq(rc, c.rc, "status of " .. c.args)
    end
    os.execute("rm -rf " .. q(d))
  end)

  -- A name other than Resolve's so that parallel tests looking for Resolve never see this one.
  local NAME = "ZvStandinTest"

  local function proc(pid, what)
    if what == "exe" then
      local p = io.popen("readlink /proc/" .. pid .. "/exe 2>/dev/null")
      local s = p:read("*l")
      p:close()
      return s
    end
    local s = t.read("/proc/" .. pid .. "/" .. what)
    return s and s:gsub("\n$", "")
  end

  t.case("stand-in process: /proc name and executable, fuscript where Resolve keeps it", function()
    for _, layout in ipairs({ { "beside", "", "fuscript" }, { "libraries", "/bin", "../Libraries/Fusion/fuscript" } }) do
      local d = t.tmpdir()
      local standin = q(t.here .. "/resolve-standin")
      local out, rc = run(standin .. " start " .. q(d) .. " --name " .. NAME .. " --layout " .. layout[1] .. " --lifetime 60")
      t.eq(rc, 0, "start " .. layout[1])
      local pid, exe = out:match("^(%d+) (.-)\n$")
      t.eq(exe, d .. layout[2] .. "/" .. NAME, "executable path printed")
      t.eq(proc(pid, "comm"), NAME, "comm")
      t.eq(proc(pid, "exe"), exe, "exe link")
      local fus = d .. layout[2] .. "/" .. layout[3]
      local o2 = run("env -u ZV_FAKE_RESOLVE_SCENARIO " .. q(fus) .. " -l lua -x 'print(1 + 1)'")
      t.eq(o2, "2\n", "fuscript reached through the stand-in's folder")
      local _, rc2 = run(standin .. " stop " .. q(d))
      t.eq(rc2, 0, "stop")
      local state = proc(pid, "status")
      t.ok(state == nil or state:find("State:%s+Z"), "process gone after stop")
      os.execute("rm -rf " .. q(d))
    end
  end)

  t.case("stand-in ends by itself when its pid file goes away", function()
    local d = t.tmpdir()
    local out = run(q(t.here .. "/resolve-standin") .. " start " .. q(d) .. " --name " .. NAME .. " --layout none")
    local pid = out:match("^(%d+)")
    t.ok(pid, "started")
    t.eq(t.read(d .. "/fuscript"), nil, "no fuscript in layout none")
    os.remove(d .. "/standin.pid")
    local gone = false
    for _ = 1, 100 do
      local s = proc(pid, "status")
      if s == nil or s:find("State:%s+Z") then gone = true; break end
      require("resolve").real_sleep(0.05)
    end
    t.ok(gone, "process ended")
    os.execute("rm -rf " .. q(d))
  end)
end
