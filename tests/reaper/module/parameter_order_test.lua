-- The groups ParameterOrder and OrderCheck of the module's tests:
-- knobcellar_test.lua runs this file with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq = harness.case, harness.expect, harness.expect_eq
local setup, with_instance, knobcellar = harness.setup, harness.with_instance, harness.knobcellar
local NUM, MONITORING, FORMATS, order = harness.NUM, harness.MONITORING, harness.FORMATS, harness.order
local stored = harness.stored

-- What REAPER counts for each build: the 2,048, the VST3 wrapper's Bypass,
-- and REAPER's own Bypass, Wet and Delta.
local REAPER_COUNT = { VST3 = NUM + 1 + 3, AU = NUM + 3 }

-------------------------------------------------------------------------------
-- ParameterOrder: the mapping of every parameter number, in both builds

case("ParameterOrder", "the plug-in's table has the documented Audio Unit order", function()
  local module = setup()
  local seen = {}
  for number, row in ipairs(order) do
    expect_eq(row.identifier, "param" .. (number - 1), "identifier of " .. number)
    expect_eq(row.vst3, number - 1, "VST3 index of " .. number)
    expect(row.au_id & 0x80000000 == 0, "bit 31 of the AU ID of " .. number)
    expect(not seen[row.au_id], "AU ID of " .. number .. " repeats")
    seen[row.au_id] = true
    expect_eq(module.audio_unit_id(row.identifier), row.au_id, "Lua AU ID of " .. row.identifier)
  end
  for _, landmark in ipairs { { 1, 0 }, { 10, 9 }, { 101, 10 }, { 1000, 909 }, { 11, 910 }, { 100, 999 },
                              { 1001, 1000 }, { 2048, 2047 } } do
    expect_eq(order[landmark[1]].au, landmark[2], "AU index of number " .. landmark[1])
  end
end)

for _, format in ipairs(FORMATS) do
  case("ParameterOrder", format .. ": every number maps to the plug-in's index", function()
    local module = with_instance(format)
    local store = assert(module.find())
    expect_eq(store.format, format, "format")
    for number, row in ipairs(order) do
      expect_eq(store:index(number), format == "AU" and row.au or row.vst3, "index of number " .. number)
    end
  end)

  case("ParameterOrder", format .. ": each value lands on the parameter with the number's identifier", function()
    local module, world, instance = with_instance(format)
    local store = assert(module.find())
    for number = 1, NUM do store:set(number, number / 4096) end
    for number, row in ipairs(order) do
      expect_eq(world:stored(instance, row.identifier), stored(number / 4096), "value of " .. row.identifier)
      expect_eq(store:get(number), stored(number / 4096), "get(" .. number .. ")")
    end
    if format == "VST3" then
      expect_eq(world:value(instance, "bypass"), nil, "the wrapper's Bypass")
    end
    for _, ident in ipairs { "reaper.bypass", "reaper.wet", "reaper.delta" } do
      expect_eq(world:value(instance, ident), nil, "REAPER's " .. ident)
    end
  end)

  case("ParameterOrder", format .. ": REAPER's Bypass, Wet and Delta after the plug-in's are no parameter numbers", function()
    local module = with_instance(format, { [2048] = "Last" })
    expect_eq(reaper.TrackFX_GetNumParams(reaper.GetMasterTrack(0), MONITORING), REAPER_COUNT[format],
      "REAPER's count in the stand-in")
    local store = assert(module.find())
    for _, name in ipairs { "Bypass", "Wet", "Delta" } do
      expect_eq(store:index_of_name(name), nil, "number named " .. name)
    end
    expect_eq(store:name(2048), "Last", "name(2048)")
  end)
end

-------------------------------------------------------------------------------
-- ParameterOrder, continued: the order checked against the identifiers
-- REAPER reports. Its documentation does not say what they hold; the forms
-- tried are the parameter's ID, its index and ID, and its index only.

local IDENT_FORMS = {
  { form = "index:ID", make = function(index, parameter) return ("%d:%s"):format(index, parameter.id or parameter.ident) end },
  { form = "ID", make = function(_, parameter) return tostring(parameter.id or parameter.ident) end },
}

for _, f in ipairs(IDENT_FORMS) do
  for _, format in ipairs(FORMATS) do
    case("ParameterOrder", format .. ", identifiers as " .. f.form .. ": a build in another order is refused", function()
      local module, world = setup()
      world.param_ident = f.make
      -- The parameters in number order: right for the VST3, wrong for the Audio Unit;
      -- the reverse of the Audio Unit's order for the VST3.
      local by_au = {}
      for number, row in ipairs(order) do by_au[row.au] = number end
      local order_of = format == "AU" and function(number) return number - 1 end
        or function(number) return NUM - 1 - order[number].au end
      world:add_monitoring(world:install(knobcellar(format, nil, { order_of = order_of })))
      local store, message = module.find()
      expect_eq(store, nil, "handle")
      expect(message:find("lists its parameters in another order than this module expects", 1, true),
        "message: " .. tostring(message))
      expect(message:find(("parameter number %d"):format(format == "AU" and 11 or 1), 1, true), "message: " .. message)
    end)

    case("ParameterOrder", format .. ", identifiers as " .. f.form .. ": the plug-in's own order passes", function()
      local module, world = setup()
      world.param_ident = f.make
      world:add_monitoring(world:install(knobcellar(format)))
      local store = assert(module.find())
      expect_eq(world:count("TrackFX_GetParamIdent"), 5, "identifiers read")
      store:set(2048, 0.5)
      expect_eq(store:get(2048), 0.5, "get(2048)")
    end)
  end
end

case("ParameterOrder", "identifiers that hold no parameter ID tell nothing: the build is used", function()
  local module, world = setup()
  world.param_ident = function(index) return tostring(index) end
  world:add_monitoring(world:install(knobcellar("AU", nil, { order_of = function(number) return number - 1 end })))
  expect(module.find(), "handle")
end)

-------------------------------------------------------------------------------
-- REAPER's own parameters after the plug-in's: wet and bypass in 6.37, delta
-- later. The module counts on neither.

for _, c in ipairs { { version = "6.37", own = 2 }, { version = "6.46/x64", own = 2 }, { version = "7.0/x64", own = 3 } } do
  for _, format in ipairs(FORMATS) do
    case("ParameterOrder", ("%s on REAPER %s: %d of REAPER's own after the plug-in's"):format(format, c.version, c.own),
      function()
      local module, world = setup()
      world.version = c.version
      world:add_monitoring(world:install(knobcellar(format, { [2048] = "Last" })))
      local count = reaper.TrackFX_GetNumParams(reaper.GetMasterTrack(0), MONITORING)
      expect_eq(count, NUM + (format == "VST3" and 1 or 0) + c.own, "REAPER's count in the stand-in")
      local store = assert(module.find())
      expect_eq(store:name(2048), "Last", "name(2048)")
      for _, name in ipairs { "Bypass", "Wet", "Delta" } do
        expect_eq(store:number_of(name), nil, "number named " .. name)
      end
    end)
  end
end

-------------------------------------------------------------------------------
-- OrderCheck: find says what the order check established

for _, c in ipairs {
  { form = "index:ID", make = function(index, parameter) return ("%d:%s"):format(index, parameter.id or parameter.ident) end,
    check = "verified" },
  { form = "ID", make = function(_, parameter) return tostring(parameter.id or parameter.ident) end, check = "verified" },
  { form = "plain numbers (the index)", make = function(index) return tostring(index) end, check = "unverifiable",
    says = "named the expected parameter ID at 0 of 5 probed places" },
  { form = "empty", make = function() return "" end, check = "unverifiable" },
  { form = "the parameter's name", make = function(_, parameter) return parameter.name end, check = "unverifiable" },
  { form = "IDs at some places only",
    make = function(index, parameter) return index < 1000 and tostring(parameter.id) or tostring(index) end,
    check = "unverifiable", says = "at 3 of 5 probed places" },
} do
  for _, format in ipairs(FORMATS) do
    case("OrderCheck", ("%s, identifiers as %s: %s"):format(format, c.form, c.check), function()
      local module, world = setup()
      world.param_ident = c.make
      world:add_monitoring(world:install(knobcellar(format)))
      local store, note = module.find()
      expect(store, "handle: " .. tostring(note))
      expect_eq(store.order_check, c.check, "order_check")
      if c.check == "verified" then
        expect_eq(note, nil, "find's note")
      else
        expect(note and note:find("could not be verified on this REAPER", 1, true), "find's note: " .. tostring(note))
        expect(note:find(format == "AU" and "(Audio Unit)" or "(VST3)", 1, true), "find's note: " .. note)
        if c.says then expect(note:find(c.says, 1, true), "find's note: " .. note) end
        expect_eq(store.order_note, note, "order_note")
      end
      store:set(11, 0.5)
      expect_eq(world:value(world.monitoring[1], "param10"), 0.5, "parameter 11")
    end)
  end
end
