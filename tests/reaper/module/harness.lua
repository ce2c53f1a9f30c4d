-- The harness the groups of knobcellar_test.lua share: the REAPER stand-in,
-- the plug-in as one build shows it to REAPER, the assertions, and the
-- fixtures more than one group builds on. knobcellar_test.lua loads it with
-- its arguments and hands the table it answers to each group's file.

local here, module_path, table_path, page_path, values_path = ...

local module_folder = module_path:match("^(.*[/\\])") or "./"
local example_path = module_folder .. "Knobcellar - Example.lua"
-- The name file the plug-in ships, beside reaper/ in the source tree.
local shipped_names_path = module_folder .. "../resources/KnobcellarConfig.csv"

local standin = dofile(here .. "reaper_standin.lua")

local NUM = 2048
local MONITORING = 0x1000000

-------------------------------------------------------------------------------
-- The plug-in's parameter order

local function read_order(path)
  local file = assert(io.open(path, "r"))
  local rows = {}
  local header = file:read("l")
  assert(header == "number\tidentifier\tvst3_index\tau_index\tau_id", "unexpected header: " .. tostring(header))
  for line in file:lines() do
    local number, identifier, vst3, au, au_id = line:match("^(%d+)\t(%S+)\t(%d+)\t(%d+)\t(%d+)$")
    assert(number, "unreadable line: " .. line)
    rows[#rows + 1] = { number = math.tointeger(tonumber(number)), identifier = identifier,
                        vst3 = math.tointeger(tonumber(vst3)), au = math.tointeger(tonumber(au)),
                        au_id = math.tointeger(tonumber(au_id)) }
    assert(rows[#rows].number == #rows, "rows out of order at line " .. line)
  end
  file:close()
  assert(#rows == NUM, ("the table holds %d parameters, not %d"):format(#rows, NUM))
  return rows
end

local order = read_order(table_path)

-- What REAPER reports as the plug-in's identity. A VST3's "fx_ident": the
-- bundle's path, "<", REAPER's number for the plug-in, "{" and the class ID
-- (JUCE's component ID for manufacturer "Kncr" and plug-in "Kcpb"). An Audio
-- Unit's "au_ids": type "aufx", subtype "Kcpb", manufacturer "Kncr".
local VST3_IDENT = "/home/user/.vst3/Knobcellar.vst3<1933719658{ABCDEF019182FAEB4B6E63724B637062"
local AU_IDS = "1635083896 1264808034 1265525618"
-- An Audio Unit's "fx_ident": its component name, "Company: Name".
local AU_IDENT = "Knobcellar: Knobcellar"

-- What the plug-in's parameters hold for a value set: float32 on a grid of
-- 0.000001, as a JUCE NormalisableRange<float> (0, 1, 0.000001) snaps.
local stored = standin.stepped_float(0.000001)

-- A name as the plug-in makes it from its name file: cut to 31 characters
-- (code points, not bytes).
local function cut_name(name)
  local cut = utf8.offset(name, 32)
  return cut and name:sub(1, cut - 1) or name
end

-- Knobcellar as one build shows it to REAPER: its parameters at the places the
-- plug-in's table gives, with their IDs, named from names[number] (as the
-- plug-in cuts them) or by default; the VST3 wrapper adds its Bypass last.
-- Values are stored as the plug-in stores them; REAPER reads a VST3's back as
-- set (JUCE's VST3 edit controller keeps the host's value), an Audio Unit's
-- as stored. options.order_of(number) may put a parameter elsewhere (a build
-- that lists them otherwise).
local function knobcellar(format, names, options)
  options = options or {}
  local parameters = {}
  for number, row in ipairs(order) do
    local index = format == "AU" and row.au or row.vst3
    if options.order_of then index = options.order_of(number) end
    assert(parameters[index + 1] == nil, "two parameters at index " .. index)
    parameters[index + 1] = { ident = row.identifier, id = row.au_id,
                              name = names and names[number] and cut_name(names[number]) or ("Parameter " .. number) }
  end
  assert(#parameters == NUM, "the table's indexes leave gaps")
  if format == "VST3" then parameters[NUM + 1] = { ident = "bypass", name = "Bypass" } end
  return { name = options.name or (format .. ": Knobcellar (Knobcellar)"), type = format, parameters = parameters,
           stores = stored, reports_as_set = format == "VST3",
           ident = options.ident == nil and (format == "VST3" and VST3_IDENT or AU_IDENT) or options.ident or nil,
           au_ids = format == "AU" and (options.au_ids or AU_IDS) or nil }
end

local FORMATS = { "VST3", "AU" }

local function read_file(path)
  local file = assert(io.open(path, "rb"))
  local text = file:read("a")
  file:close()
  return text
end

-------------------------------------------------------------------------------
-- A small harness

local groups, group_order = {}, {}

local function case(group, name, fn)
  if not groups[group] then
    groups[group] = {}
    group_order[#group_order + 1] = group
  end
  table.insert(groups[group], { name = name, fn = fn })
end

local function fail(message)
  error(message, 3)
end

local function expect_eq(actual, expected, what)
  if actual ~= expected then
    fail(("%s: expected %s, got %s"):format(what, tostring(expected), tostring(actual)))
  end
end

local function expect(condition, what)
  if not condition then fail(what) end
end

-- Runs fn and expects it to raise an error whose message contains text.
local function expect_error(fn, text, what)
  local ok, message = pcall(fn)
  if ok then fail(what .. ": no error raised") end
  if not tostring(message):find(text, 1, true) then
    fail(("%s: error %q does not say %q"):format(what, tostring(message), text))
  end
end

-- A fresh REAPER stand-in and a fresh copy of the module that uses it.
local function setup()
  local api, world = standin.new()
  reaper = api -- ReaScript's global
  local module = dofile(module_path)
  return module, world
end

-- Runs the script at path the way REAPER runs an action, against the stand-in
-- that setup() made, with module as the loaded knobcellar; without one only
-- the script's own package.path line may make the module loadable. what
-- names the script in the failure.
local function run_action(path, what, module)
  local saved_path = package.path
  package.path = "/nonexistent/?.lua"
  package.loaded.knobcellar = module
  local ok, message = pcall(dofile, path)
  package.path = saved_path
  package.loaded.knobcellar = nil
  if not ok then fail(what .. " raised: " .. tostring(message)) end
end

local function a_limiter()
  return standin.plugin("JS: Limiter", "JS", { "Threshold" })
end

-- A REAPER with the given build installed and one instance in the monitoring chain.
local function with_instance(format, names)
  local module, world = setup()
  local plugin = world:install(knobcellar(format, names))
  local instance = world:add_monitoring(plugin)
  return module, world, instance
end

-- A REAPER with the given build installed and one instance on a track of the
-- active project; TRACKS_BEFORE tracks (none by default) come before it.
local function on_track(format, names, tracks_before)
  local module, world = setup()
  for _ = 1, tracks_before or 0 do world:add_track() end
  local track = world:add_track()
  local instance = world:add_track_fx(track, world:install(knobcellar(format, names)))
  return module, world, instance, track
end

-- A plug-in that calls itself Knobcellar, with its parameters, and is not it.
local function impostor(name, type)
  return { name = name, type = type, parameters = knobcellar("VST3").parameters,
    ident = type == "VST3" and "/home/user/.vst3/Knobcellar Lite.vst3<1001{0123456789ABCDEF0123456789ABCDEF" or nil }
end

-- How many API calls fn makes.
local function calls_of(world, fn)
  local before = world:total_calls()
  fn()
  return world:total_calls() - before
end

-- The names of the name file the plug-in ships: number -> name.
local function shipped_names()
  local names = {}
  for line in read_file(shipped_names_path):gsub("\r\n", "\n"):gmatch("[^\n]+") do
    local number, name = line:match("^(%d+),(.*)$")
    if number then names[math.tointeger(tonumber(number))] = name end
  end
  expect_eq(#names, NUM, "names in " .. shipped_names_path)
  return names
end

-- A name longer than the 31 characters the plug-in shows.
local LONG = "Filter cutoff of the second oscillator" -- 38 characters

return {
  groups = groups, group_order = group_order,
  module_path = module_path, page_path = page_path, values_path = values_path, module_folder = module_folder,
  example_path = example_path, shipped_names_path = shipped_names_path,
  standin = standin, NUM = NUM, MONITORING = MONITORING, FORMATS = FORMATS, order = order, VST3_IDENT = VST3_IDENT,
  stored = stored, knobcellar = knobcellar, read_file = read_file, LONG = LONG,
  case = case, fail = fail, expect = expect, expect_eq = expect_eq, expect_error = expect_error,
  setup = setup, run_action = run_action, a_limiter = a_limiter, with_instance = with_instance, on_track = on_track, impostor = impostor,
  calls_of = calls_of, shipped_names = shipped_names,
}
