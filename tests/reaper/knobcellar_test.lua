-- Tests of reaper/knobcellar.lua, and of the scripts beside it, against a
-- stand-in of REAPER's API.
--
--   lua5.4 knobcellar_test.lua MODULE PARAMETER_ORDER_TABLE MODULE_PAGE [GROUP [STORED_VALUES_TABLE]]
--
-- PARAMETER_ORDER_TABLE is what PrintParameterOrder writes from the plug-in's
-- own bank: the stand-in lays out its VST3 and Audio Unit banks from it, so
-- the module's own mapping is checked against the plug-in, not against itself.
-- STORED_VALUES_TABLE, what PrintStoredValues writes, is what the plug-in's
-- parameter holds for values a host sets: the stand-in's rounding is checked
-- against it (the Values group needs it).
-- MODULE_PAGE is the module's documentation page, whose examples must be the
-- example script and a deferred script that runs.

local module_path, table_path, page_path, only_group, values_path = ...
assert(module_path and table_path and page_path,
  "usage: knobcellar_test.lua MODULE PARAMETER_ORDER_TABLE MODULE_PAGE [GROUP [STORED_VALUES_TABLE]]")

-- Each group's cases are in a file of module/, named for what they check;
-- module/harness.lua holds what they share.
local GROUP_FILES = {
  "parameter_order_test.lua", -- ParameterOrder, OrderCheck
  "find_test.lua",            -- Find, Track
  "insertion_test.lua",       -- Insertion, Versions
  "names_test.lua",           -- NameCache, Names
  "errors_test.lua",          -- Errors
  "deferred_test.lua",        -- Deferred
  "bulk_test.lua",            -- Bulk
  "example_test.lua",         -- Example
  "packaging_test.lua",       -- Packaging
  "projects_test.lua",        -- Projects
  "containers_test.lua",      -- Containers
  "values_test.lua",          -- Values, Polling
  "writes_test.lua",          -- Writes
  "bindings_test.lua",        -- Bindings
  "smaller_test.lua",         -- Smaller
  "self_test_action_test.lua", -- SelfTest
}

local here = arg[0]:match("^(.*[/\\])") or "./"
local harness = assert(loadfile(here .. "module/harness.lua"))(here, module_path, table_path, page_path, values_path)
for _, file in ipairs(GROUP_FILES) do assert(loadfile(here .. "module/" .. file))(harness) end
local groups, group_order = harness.groups, harness.group_order

-------------------------------------------------------------------------------
-- Running

local failures, ran = 0, 0
for _, group in ipairs(group_order) do
  if not only_group or only_group == group then
    for _, c in ipairs(groups[group]) do
      ran = ran + 1
      local ok, message = xpcall(c.fn, debug.traceback)
      if ok then
        print(("ok      %s: %s"):format(group, c.name))
      else
        failures = failures + 1
        print(("FAILED  %s: %s\n%s"):format(group, c.name, message))
      end
    end
  end
end

if ran == 0 then
  print("no test group named " .. tostring(only_group))
  os.exit(1)
end
print(("%d of %d passed"):format(ran - failures, ran))
os.exit(failures == 0)
