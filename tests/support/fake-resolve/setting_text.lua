-- Fusion setting text ("{ Tools = ordered() { Name = RegID { Inputs = {...} } } }") read as a Lua
-- table. The text is evaluated with no globals but constructors, so it cannot reach anything.
local M = {}

local ctors = setmetatable({}, { __mode = "k" })

local function constructor(name)
  return function(t)
    if type(t) == "table" then ctors[t] = name end
    return t
  end
end

local env_mt = {
  __index = function(_, name)
    if name == "ordered" then return function() return constructor("ordered") end end
    return constructor(name)
  end,
}

-- Gives the table, or nil and the error (unbalanced braces land here).
function M.parse(text)
  if type(text) ~= "string" then return nil, "not a text" end
  local chunk, err = loadstring("return " .. text, "=setting")
  if not chunk then return nil, err end
  setfenv(chunk, setmetatable({}, env_mt))
  local ok, v = pcall(chunk)
  if not ok then return nil, v end
  if type(v) ~= "table" then return nil, "not a table" end
  return v
end

-- The constructor a table was written with: "Background" for `Background { ... }`.
function M.ctor(t) return ctors[t] end

-- Keys of a table in a stable order (names sorted).
function M.keys(t)
  local out = {}
  if type(t) ~= "table" then return out end
  for k in pairs(t) do if type(k) == "string" then out[#out + 1] = k end end
  table.sort(out)
  return out
end

function M.literal(v)
  local t = type(v)
  if t == "string" then return (string.format("%q", v):gsub("\\\n", "\\n")) end
  if t == "number" or t == "boolean" then return tostring(v) end
  if t == "table" then
    local parts = {}
    for i, x in ipairs(v) do parts[i] = M.literal(x) end
    for _, k in ipairs(M.keys(v)) do parts[#parts + 1] = k .. " = " .. M.literal(v[k]) end
    return "{ " .. table.concat(parts, ", ") .. " }"
  end
  return "nil"
end

return M
