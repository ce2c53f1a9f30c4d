-- Tests of reapack_header.lua, the transcription of reapack-index's rules:
-- the shipped module and example pass, and each broken header in the table
-- below gets the indexer's complaint.
--
--   lua5.4 reapack_check_test.lua REPOSITORY

local root = assert(arg[1], "usage: reapack_check_test.lua REPOSITORY"):gsub("/+$", "")
local here = arg[0]:match("^(.*[/\\])") or "./"
local reapack = dofile(here .. "reapack_header.lua")

local function read_file(path)
  local file = assert(io.open(path, "rb"))
  local text = file:read("a")
  file:close()
  return text
end

local MODULE = "reaper/knobcellar.lua"
local EXAMPLE = "reaper/Knobcellar - Example.lua"
local SELF_TEST = "reaper/Knobcellar - Self test.lua"
local module_text = read_file(root .. "/" .. MODULE)
local example_text = read_file(root .. "/" .. EXAMPLE)
local self_test_text = read_file(root .. "/" .. SELF_TEST)
local config = assert(reapack.read_config(read_file(root .. "/.reapack-index.conf")))

-- The module's text with one header line replaced (or removed, with "").
local function module_with(old, new)
  local start, stop = module_text:find(old, 1, true)
  assert(start, "the module's header has no line " .. old)
  return module_text:sub(1, start - 1) .. new .. module_text:sub(stop + 1)
end

-- Runs the check on a small repository: the shipped reaper/ folder with the
-- given files replaced or added.
local function check(overrides, with_config)
  local contents = { [MODULE] = module_text, [EXAMPLE] = example_text, [SELF_TEST] = self_test_text, ["README.md"] = "" }
  for path, text in pairs(overrides or {}) do contents[path] = text or nil end
  local files = {}
  for path in pairs(contents) do files[#files + 1] = path end
  table.sort(files)
  return reapack.check(files, function(path) return contents[path] end, with_config or config)
end

local failures, ran = 0, 0
local function case(name, fn)
  ran = ran + 1
  local ok, message = pcall(fn)
  if ok then
    print("ok      " .. name)
  else
    failures = failures + 1
    print("FAILED  " .. name .. "\n  " .. tostring(message))
  end
end

-------------------------------------------------------------------------------
-- The shipped files

case("the module is the one package; it installs itself, the example and the self-test", function()
  local problems, indexed, installs = check()
  assert(#problems == 0, "problems: " .. table.concat(problems, "; "))
  assert(table.concat(indexed, ",") == MODULE, "indexed: " .. table.concat(indexed, ","))
  table.sort(installs[MODULE])
  assert(table.concat(installs[MODULE], ",") == EXAMPLE .. "," .. SELF_TEST .. "," .. MODULE,
    "installs: " .. table.concat(installs[MODULE], ","))
end)

case("the module's header as the indexer reads it", function()
  local tags = reapack.parse(module_text)
  assert(tags.version:match("^%d+%.%d+%.%d+$"), "version: " .. tostring(tags.version))
  assert(tags.description == "Knobcellar: the plug-in's 2,048 named parameters for Lua scripts",
    "description: " .. tostring(tags.description))
  assert(tags.provides == "[nomain] .\n[main] Knobcellar - Example.lua\n[main] Knobcellar - Self test.lua",
    "provides: " .. tostring(tags.provides))
  assert(tags.about:find("^# Knobcellar for ReaScript\n\nA Lua library"), "about: " .. tostring(tags.about))
  assert(tags.changelog and tags.changelog:find("%S"), "no changelog")
  -- The module's own comment block after the header is not read as tags.
  assert(tags.knobcellar_for_reascript__lua_5_3_or_later__reaper_6_37_or_later_ == nil, "read past the header")
end)

case("the example and the self-test are not packages of their own", function()
  assert(reapack.parse(example_text).noindex == true, "the example has no @noindex")
  assert(reapack.parse(self_test_text).noindex == true, "the self-test has no @noindex")
end)

-------------------------------------------------------------------------------
-- Broken headers: what the indexer says of each

local BROKEN = {
  { what = "no @version", files = { [MODULE] = module_with("-- @version ", "-- @versio ") },
    says = "reaper/knobcellar.lua: missing tag 'version'" },
  { what = "a version that does not start with a digit",
    files = { [MODULE] = module_text:gsub("%-%- @version [^\n]*", "-- @version v1.0.2", 1) },
    says = "invalid value for tag 'version'" },
  { what = "a version segment above 65535",
    files = { [MODULE] = module_text:gsub("%-%- @version [^\n]*", "-- @version 1.70000", 1) },
    says = "segment overflow (70000 > 65535)" },
  { what = "a description on two lines",
    files = { [MODULE] = module_with("-- @description Knobcellar: the", "-- @description Knobcellar:\n--   the") },
    says = "tag 'description' must be singleline" },
  { what = "an empty @about",
    files = { [MODULE] = module_text:gsub("%-%- @about\n.-\n%-%- @changelog", "-- @about\n-- @changelog", 1) },
    says = "missing value for tag 'about'" },
  { what = "an unknown @provides option",
    files = { [MODULE] = module_with("[main] Knobcellar", "[mian] Knobcellar") },
    says = "invalid value for tag 'provides': unknown option 'mian'" },
  { what = "an Action List section that does not exist",
    files = { [MODULE] = module_with("[main] Knobcellar", "[main=main,midi_editr] Knobcellar") },
    says = "invalid Action List section 'midi_editr'" },
  { what = "a provided file that is not there",
    files = { [MODULE] = module_with("[main] Knobcellar - Example.lua", "[main] Knobcellar Example.lua") },
    says = "file not found 'Knobcellar Example.lua'" },
  { what = "the example without @noindex, a package that installs the same file",
    files = { [EXAMPLE] = example_text:gsub("^%-%- @noindex\n", "-- @version 1.0\n") },
    says = "reaper/knobcellar.lua: 'reaper/Knobcellar - Example.lua' conflicts with 'reaper/Knobcellar - Example.lua'" },
  { what = "@noindex with a value",
    files = { [EXAMPLE] = example_text:gsub("^%-%- @noindex\n", "-- @noindex false\n") },
    says = "reaper/Knobcellar - Example.lua: missing tag 'version'" },
  { what = "the module provided twice",
    files = { [MODULE] = module_with("--   [nomain] .", "--   [nomain] .\n--   [main] knobcellar.lua") },
    says = "duplicate file 'reaper/knobcellar.lua'" },
  { what = "a Lua file in a folder the configuration does not leave out",
    files = { ["examples/demo.lua"] = "print('demo')\n" },
    says = "examples/demo.lua: missing tag 'version'" },
  { what = "a CMakeLists.txt outside the folders left out (a MIDI note-name package)",
    files = { ["reaper/CMakeLists.txt"] = "add_subdirectory(x)\n" },
    says = "reaper/CMakeLists.txt: missing tag 'version'" },
}

for _, c in ipairs(BROKEN) do
  case("broken: " .. c.what, function()
    local problems = check(c.files)
    local text = table.concat(problems, "\n")
    assert(text:find(c.says, 1, true), ("expected %q, got %q"):format(c.says, text))
  end)
end

-- What the indexer would not complain about, read as it reads it.
for _, c in ipairs {
  { what = "the \"Key: value\" form", text = "-- Version: 1.2\n-- Provides: [nomain] .\n\n", version = "1.2" },
  { what = "a header that ends at the first empty line",
    text = "-- @version 1.0\n\n-- @provides\n--   [main] x.lua\n", version = "1.0", provides = false },
  { what = "lines without tags inside the header", text = "-- @version 2.0\n-- plain words\n-- @author A\n\n",
    version = "2.0", author = "A" },
  { what = "a continuation that is not indented ends the value",
    text = "-- @changelog\n--   one\n--   two\n-- three: four\n\n", changelog = "one\ntwo", three = "four" },
} do
  case("read: " .. c.what, function()
    local tags = reapack.parse(c.text)
    for _, key in ipairs { "version", "author", "changelog", "three" } do
      if c[key] then assert(tags[key] == c[key], ("%s: %q"):format(key, tostring(tags[key]))) end
    end
    if c.provides == false then assert(tags.provides == nil, "provides read past the empty line") end
  end)
end

-------------------------------------------------------------------------------
-- The configuration

for _, c in ipairs {
  { what = "no name", text = "--ignore tests\n", says = "unnamed" },
  { what = "an invalid name", text = "--name 'Knob:cellar'\n", says = "invalid name 'Knob:cellar'" },
  { what = "an unknown option", text = "--name Knobcellar\n--include reaper\n", says = "invalid option: --include" },
  { what = "a repository path", text = "--name Knobcellar\n.\n", says = "invalid option: ." },
} do
  case("configuration refused: " .. c.what, function()
    local parsed, problem = reapack.read_config(c.text)
    assert(parsed == nil and problem:find(c.says, 1, true), "got " .. tostring(problem))
  end)
end

case("configuration: every top-level folder but reaper/ is left out", function()
  for _, folder in ipairs { ".git", "tests", "scripts", "source", "tools", "benchmarks", "build", "cmake", "docs",
                            "resources", ".github", ".ci" } do
    assert(reapack.ignored(config, folder .. "/x.lua"), folder .. " is indexed")
  end
  assert(not reapack.ignored(config, MODULE), "reaper/ is left out")
  assert(config.name == "Knobcellar", "index name: " .. tostring(config.name))
end)

print(("%d of %d passed"):format(ran - failures, ran))
os.exit(failures == 0)
