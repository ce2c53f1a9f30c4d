-- The group Errors of the module's tests: knobcellar_test.lua runs this file
-- with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq, expect_error = harness.case, harness.expect, harness.expect_eq, harness.expect_error
local setup, with_instance, knobcellar = harness.setup, harness.with_instance, harness.knobcellar
local standin = harness.standin

-------------------------------------------------------------------------------
-- Errors and limits

case("Errors", "rejects parameter numbers outside 1 to 2048", function()
  local module = with_instance("VST3")
  local store = assert(module.find())
  for _, bad in ipairs { 0, -1, 2049, 1.5, "7", false, 0 / 0, math.huge } do
    for _, call in ipairs {
      function() return store:get(bad) end,
      function() return store:set(bad, 0.5) end,
      function() return store:name(bad) end,
      function() return store:index(bad) end,
    } do
      expect_error(call, "whole number from 1 to 2048", "number " .. tostring(bad))
    end
  end
  expect_eq(store:get(2048.0), 0.0, "a whole float")
end)

case("Errors", "clamps values and rejects what is not a number", function()
  local module, world, instance = with_instance("VST3")
  local store = assert(module.find())
  for _, c in ipairs { { 1.5, 1.0 }, { -0.2, 0.0 }, { 0.25, 0.25 }, { math.huge, 1.0 }, { 1, 1.0 } } do
    store:set(3, c[1])
    expect_eq(world:value(instance, "param2"), c[2], "value sent for " .. tostring(c[1]))
  end
  for _, bad in ipairs { "0.5", 0 / 0 } do
    expect_error(function() store:set(3, bad) end, "value must be a number", tostring(bad))
    expect_error(function() store:set_by_name("Parameter 3", bad) end, "value must be a number", tostring(bad))
  end
  expect_eq(world:value(instance, "param2"), 1.0, "value after the rejected calls")
end)

case("Errors", "names an unknown parameter name", function()
  local module = with_instance("AU")
  local store = assert(module.find())
  -- A name the name file may yet give is not a mistake in the call: nil and why.
  for what, call in pairs {
    get_by_name = function() return store:get_by_name("Tempo") end,
    set_by_name = function() return store:set_by_name("Tempo", 1) end,
    number_of = function() return store:number_of("Tempo") end,
  } do
    local answer, message = call()
    expect_eq(answer, nil, what)
    expect_eq(message, 'Knobcellar has no parameter named "Tempo".', what .. "'s message")
  end
  expect_error(function() store:index_of_name(7) end, "must be a string, got 7 (an integer)", "index_of_name(7)")
end)

case("Errors", "says when the instance is gone, without raising", function()
  local module, world, instance = with_instance("AU")
  local store = assert(module.find())
  world:remove_monitoring(instance)
  world:add_monitoring(standin.plugin("JS: Limiter", "JS", { "Threshold" }))
  for what, call in pairs {
    get = function() return store:get(1) end,
    set = function() return store:set(1, 0) end,
    name = function() return store:name(1) end,
  } do
    local ok, answer, message = pcall(call)
    expect(ok, what .. " raised: " .. tostring(answer))
    expect_eq(answer, nil, what)
    expect(tostring(message):find("no longer in the monitoring FX chain", 1, true), what .. ": " .. tostring(message))
  end
end)

-- Mistakes in the call raise, and say what was passed, type and all.
for _, c in ipairs {
  { call = function(store) return store:set(3, "0.5") end, says = 'got "0.5" (a string)' },
  { call = function(store) return store:set(3, 0 / 0) end, says = "got nan (not a number)" },
  { call = function(store) return store:set(3, true) end, says = "got true (a boolean)" },
  { call = function(store) return store:get("7") end, says = 'got "7" (a string)' },
  { call = function(store) return store:get(1.5) end, says = "got 1.5 (a float)" },
  { call = function(store) return store:get(2049) end, says = "got 2049 (an integer)" },
  { call = function(store) return store:set_by_name("Parameter 3", "1") end, says = 'got "1" (a string)' },
  { call = function(store) return store:set_many { [3] = "0.5" } end, says = 'got "0.5" (a string)' },
  { call = function(store) return store:get_many { 1, 0 } end, says = "got 0 (an integer)" },
} do
  case("Errors", "reports a wrong argument with its type: " .. c.says, function()
    local module = with_instance("VST3")
    local store = assert(module.find())
    expect_error(function() c.call(store) end, c.says, c.says)
  end)
end

case("Errors", "refuses builds it does not know and offline instances", function()
  local module, world = setup()
  world:add_monitoring({ name = "CLAP: Knobcellar (Knobcellar)", type = "CLAP", parameters = knobcellar("VST3").parameters })
  local store, message = module.find()
  expect_eq(store, nil, "handle for a CLAP build")
  expect(message:find('"CLAP"', 1, true), "message: " .. tostring(message))

  module, world = setup()
  world:add_monitoring({ name = "VST3: Knobcellar (Knobcellar)", type = "VST3", parameters = {} })
  store, message = module.find()
  expect_eq(store, nil, "handle for an offline instance")
  expect(message:find("shows 3 parameters, not 2048", 1, true), "message: " .. tostring(message))

  expect_error(function() module.find(true) end, "table of options", "find(true)")
end)
