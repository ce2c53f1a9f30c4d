-- Checks a repository the way "reapack-index --check" does, with the rules of
-- reapack_header.lua: every file of the working tree that the indexer would
-- take for a package (after .reapack-index.conf's --ignore list) must have a
-- header it accepts.
--
--   lua5.4 reapack_check.lua REPOSITORY [EXPECTED_PACKAGE...]
--
-- Prints one line per problem and exits 1 when there is any, or when the
-- packages indexed are not exactly the EXPECTED_PACKAGEs given.

local root = arg[1]
assert(root, "usage: reapack_check.lua REPOSITORY [EXPECTED_PACKAGE...]")
root = root:gsub("/+$", "")

local here = arg[0]:match("^(.*[/\\])") or "./"
local reapack = dofile(here .. "reapack_header.lua")

local function quote(text)
  return "'" .. text:gsub("'", "'\\''") .. "'"
end

local function read(path)
  local file = io.open(root .. "/" .. path, "rb")
  if not file then return nil end
  local text = file:read("a")
  file:close()
  return text
end

local config_text = read(".reapack-index.conf")
if not config_text then
  print(".reapack-index.conf: missing: the indexer would take every Lua and .txt file for a package")
  os.exit(1)
end
local config, problem = reapack.read_config(config_text)
if not config then
  print(".reapack-index.conf: " .. problem)
  os.exit(1)
end

-- Every file of the working tree, as the indexer's --check walks it (git's own
-- folder aside).
local files = {}
local listing = assert(io.popen(("find %s -name .git -prune -o -type f -print"):format(quote(root))))
for line in listing:lines() do
  files[#files + 1] = line:sub(#root + 2)
end
listing:close()

local problems, indexed = reapack.check(files, read, config)

local expected = { table.unpack(arg, 2) }
if #expected > 0 then
  table.sort(expected)
  table.sort(indexed)
  if table.concat(expected, "\n") ~= table.concat(indexed, "\n") then
    problems[#problems + 1] = ("packages indexed: %s; expected: %s")
      :format(table.concat(indexed, ", "), table.concat(expected, ", "))
  end
end

for _, line in ipairs(problems) do print(line) end
if #problems > 0 then os.exit(1) end
print(("%d package(s) pass: %s"):format(#indexed, table.concat(indexed, ", ")))
