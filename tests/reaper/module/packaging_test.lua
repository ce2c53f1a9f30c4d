-- The group Packaging of the module's tests: knobcellar_test.lua runs this
-- file with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq = harness.case, harness.expect, harness.expect_eq
local setup = harness.setup
local module_path, module_folder, example_path = harness.module_path, harness.module_folder, harness.example_path
local read_file = harness.read_file

-------------------------------------------------------------------------------
-- Packaging: the headers that ReaPack's indexer (reapack-index) reads. Its
-- header ends at the first blank line; "@tag value" starts a tag, and lines
-- indented further under the same comment prefix continue its value.

local function reapack_header(path)
  local tags, last = {}, nil
  for line in (read_file(path):gsub("\r\n", "\n") .. "\n"):gmatch("(.-)\n") do
    if line:match("^%s*$") then break end
    local key, value = line:match("^%-%-%s*@(%w+)%s*(.-)%s*$")
    if key then
      last = key:lower()
      tags[last] = { value }
    elseif last and line:match("^%-%-%s%s+%S") then
      table.insert(tags[last], line:match("^%-%-%s+(.-)%s*$"))
    elseif last and line:match("^%-%-%s*$") then
      table.insert(tags[last], "")
    else
      last = nil
    end
  end
  return tags
end

case("Packaging", "the module is a ReaPack library package that provides the example and the self-test as actions", function()
  local module = setup()
  local tags = reapack_header(module_path)
  expect(tags.version, "no @version")
  expect_eq(#tags.version, 1, "@version lines")
  expect_eq(tags.version[1], module.VERSION, "@version")
  for _, tag in ipairs { "description", "author", "about", "changelog" } do
    expect(tags[tag] and table.concat(tags[tag]):match("%S"), "no @" .. tag)
  end
  expect(table.concat(tags.about, "\n"):find("6.37", 1, true), "@about does not name the minimum REAPER")

  expect(tags.provides, "no @provides")
  local provided = {}
  for _, line in ipairs(tags.provides) do
    if line ~= "" then
      local options, file = line:match("^%[(.-)%]%s*(.+)$")
      expect(options, "@provides line without options: " .. line)
      provided[file] = options
    end
  end
  expect_eq(provided["."], "nomain", "the module itself (a library, not an action)")
  expect_eq(provided["Knobcellar - Example.lua"], "main", "the example (an action)")
  expect_eq(provided["Knobcellar - Self test.lua"], "main", "the self-test (an action)")
  for file in pairs(provided) do
    if file ~= "." then
      local found = io.open(module_folder .. file)
      expect(found, "provided file missing: " .. file)
      found:close()
    end
  end

  local example = reapack_header(example_path)
  expect(example.noindex, "the example, provided by the module's package, must not be a package of its own (@noindex)")
  expect(reapack_header(module_folder .. "Knobcellar - Self test.lua").noindex,
    "the self-test, provided by the module's package, must not be a package of its own (@noindex)")
end)
