-- The group SelfTest of the module's tests: knobcellar_test.lua runs this file
-- with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq = harness.case, harness.expect, harness.expect_eq
local setup, knobcellar, a_limiter = harness.setup, harness.knobcellar, harness.a_limiter
local shipped_names = harness.shipped_names
local NUM, FORMATS = harness.NUM, harness.FORMATS
local module_path, module_folder = harness.module_path, harness.module_folder
local shipped_names_path = harness.shipped_names_path
local read_file = harness.read_file

-------------------------------------------------------------------------------
-- SelfTest: the action "Knobcellar - Self test.lua", run against the stand-in
-- with a bundle on disk holding the shipped name file, passes; it fails on
-- planted faults: names that are not the file's, a module that inserts a
-- second Knobcellar, a module whose writes land on another instance.

local self_test_path = module_folder .. "Knobcellar - Self test.lua"

-- A scratch bundle folder with KnobcellarConfig.csv in Contents/PLACE
-- (Resources by default), the shipped file or one of NAMES (number -> name),
-- and the identifier REAPER would report for it.
local function bundle_with_names(format, place, names)
  place = place or "Resources"
  local folder = os.tmpname()
  os.remove(folder)
  local bundle = folder .. (format == "VST3" and "/Knobcellar.vst3" or "/Knobcellar.component")
  assert(os.execute(("mkdir -p '%s/Contents/%s'"):format(bundle, place)))
  local file = assert(io.open(("%s/Contents/%s/KnobcellarConfig.csv"):format(bundle, place), "wb"))
  if names then
    for number = 1, NUM do file:write(("%d,%s\n"):format(number, names[number])) end
  else
    file:write(read_file(shipped_names_path))
  end
  file:close()
  local ident = format == "VST3" and (bundle .. "<1933719658{ABCDEF019182FAEB4B6E63724B637062") or bundle
  return ident, function() os.execute(("rm -rf '%s'"):format(folder)) end
end

-- Runs the self-test with module (the module's table, or nil: the module
-- itself, as the action loads it).
local function run_self_test(module) harness.run_action(self_test_path, "the self-test", module) end

-- The module's source with one planted fault: what replace puts in place of find.
local function planted(find, replace)
  local source = read_file(module_path)
  local start, stop = source:find(find, 1, true)
  assert(start, "the planted fault's place is not in the module: " .. find)
  return assert(load(source:sub(1, start - 1) .. replace .. source:sub(stop + 1), "=planted module"))()
end

local function report_lines(world)
  local lines = {}
  for line in world.console:gmatch("[^\n]+") do lines[#lines + 1] = line end
  return lines
end

local function failed(world)
  local names = {}
  for _, line in ipairs(report_lines(world)) do
    local what = line:match("^FAIL  ([^:]+)")
    if what then names[#names + 1] = what end
  end
  return names
end

for _, format in ipairs(FORMATS) do
  case("SelfTest", format .. ": passes on the stand-in, and leaves the user's project and monitoring FX as they were",
    function()
    local _, world = setup()
    world.os = format == "AU" and "macOS-arm64" or "Win64"
    -- Where each build ships its name file: the Windows VST3 beside its DLL only.
    local ident, remove = bundle_with_names(format, format == "VST3" and "x86_64-win" or "Resources")
    world:install(knobcellar(format, shipped_names(), { ident = ident }))
    world:add_monitoring(a_limiter())
    local users = world.active
    local users_tracks, users_state = #users.tracks, users.state_count
    run_self_test()
    remove()
    local lines = report_lines(world)
    expect_eq(lines[1], "Knobcellar self test", "the report's title")
    expect(lines[2]:find("REAPER 7.27/linux-x86_64; OS " .. world.os .. "; architecture linux-x86_64; module "
      .. setup().VERSION .. "; plug-in " .. format, 1, true), "the facts: " .. lines[2])
    expect_eq(#failed(world), 0, "failed checks: " .. table.concat(failed(world), ", ") .. "\n" .. world.console)
    expect(world.console:find("\n11 passed, 0 failed, 0 skipped\n", 1, true), "the summary:\n" .. world.console)
    expect(world.console:find("pass  2,048 parameters, named as the name file says: 2051", 1, true)
      or world.console:find("pass  2,048 parameters, named as the name file says: 2052", 1, true), "the names' line")
    expect_eq(#world.projects, 1, "open projects")
    expect_eq(world.active, users, "the active project")
    expect_eq(#users.tracks, users_tracks, "the user's tracks")
    expect_eq(users.state_count, users_state, "the user's project state")
    expect_eq(#world.monitoring, 1, "monitoring FX")
  end)
end

-- The plug-in reads Contents/Resources, else the file beside its executable
-- (on Windows only that one): the names check reads the same file. The
-- user's own names, which differ from the defaults a missing file gives.
local function users_names()
  local names = shipped_names()
  names[7], names[2048] = "Scene", "Master volume"
  return names
end

for _, c in ipairs {
  { os = "Other", place = "x86_64-linux", what = "Linux, the name file beside the executable only" },
  { os = "Win64", place = "x86_64-win", what = "Windows, the name file beside the DLL" },
  { os = "Win64", place = "Resources", default_names = true,
    what = "Windows, a file in Contents/Resources only: the plug-in reads none and shows its default names" },
} do
  case("SelfTest", "the names check reads the name file the plug-in reads: " .. c.what, function()
    local _, world = setup()
    world.os = c.os
    local ident, remove = bundle_with_names("VST3", c.place, users_names())
    world:install(knobcellar("VST3", not c.default_names and users_names() or nil, { ident = ident }))
    run_self_test()
    remove()
    expect_eq(#failed(world), 0, "failed checks: " .. table.concat(failed(world), ", ") .. "\n" .. world.console)
    expect(world.console:find("pass  2,048 parameters, named as the name file says", 1, true),
      "the names' line:\n" .. world.console)
  end)
end

for _, c in ipairs {
  { what = "names that are not the name file's", fails = "2,048 parameters, named as the name file says",
    arrange = function(names) names[5] = "Not in the file" end },
  { what = "a module that inserts a second Knobcellar", fails = "one Knobcellar, and find{insert = true} again adds none",
    module = function() return planted("if #candidates == 0 and options.insert then", "if options.insert then") end },
  { what = "a module whose writes land on another instance", fails = "a write lands on its own instance, not on a second one",
    module = function()
      return planted("if not reaper.TrackFX_SetParamNormalized(track, fx, index, value) then return false end",
        "if not reaper.TrackFX_SetParamNormalized(track, fx + (reaper.TrackFX_GetCount(track) > 1 "
          .. "and 1 or 0), index, value) then return false end")
    end },
} do
  case("SelfTest", "fails on a planted fault: " .. c.what, function()
    local _, world = setup()
    local ident, remove = bundle_with_names("VST3")
    local names = shipped_names()
    if c.arrange then c.arrange(names) end
    world:install(knobcellar("VST3", names, { ident = ident }))
    run_self_test(c.module and c.module())
    remove()
    local fails = failed(world)
    expect(#fails >= 1 and table.concat(fails, "\n"):find(c.fails, 1, true),
      ("the report fails %s, not %q:\n%s"):format(table.concat(fails, ", "), c.fails, world.console))
    expect(not world.console:find(" 0 failed", 1, true), "the summary says nothing failed")
    expect_eq(#world.projects, 1, "open projects after the test")
  end)
end
