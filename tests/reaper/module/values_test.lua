-- The groups Values and Polling of the module's tests: knobcellar_test.lua
-- runs this file with the table harness.lua answers.

local harness = ...
local case, fail, expect, expect_eq = harness.case, harness.fail, harness.expect, harness.expect_eq
local setup, with_instance, calls_of = harness.setup, harness.with_instance, harness.calls_of
local NUM, FORMATS, stored = harness.NUM, harness.FORMATS, harness.stored
local page_path, values_path, read_file = harness.page_path, harness.values_path, harness.read_file

-------------------------------------------------------------------------------
-- Values: as the plug-in stores them, 32-bit floats on a grid of 0.000001

local function stored_values_table()
  expect(values_path, "the Values group needs the table that PrintStoredValues writes (5th argument)")
  local rows = {}
  for line in read_file(values_path):gmatch("[^\n]+") do
    local set, held = line:match("^(%S+)\t(%S+)$")
    expect(set, "unreadable line: " .. line)
    rows[#rows + 1] = { tonumber(set), tonumber(held) }
  end
  expect(#rows > 3000, "the table holds " .. #rows .. " values")
  return rows
end

case("Values", "the stand-in and knobcellar.stored_value hold what the plug-in's own parameter holds", function()
  local module = setup()
  for _, row in ipairs(stored_values_table()) do
    expect_eq(stored(row[1]), row[2], ("the stand-in's value for %.17g"):format(row[1]))
    expect_eq(module.stored_value(row[1]), row[2], ("stored_value(%.17g)"):format(row[1]))
  end
end)

case("Values", "the precision the module page states", function()
  local module = setup()
  -- Whole numbers 0 to 1,000,000 as n / 1000000.
  for n = 0, 1000000 do
    if math.floor(module.stored_value(n / 1000000) * 1000000 + 0.5) ~= n then fail(n .. " / 1000000 is not held") end
  end
  -- n / 2^19 for every n; 2^20 has more numbers than the grid has values.
  for n = 0, 524288 do
    if math.floor(module.stored_value(n / 524288) * 524288 + 0.5) ~= n then fail(n .. " / 524288 is not held") end
  end
  for n = 0, 2048 do
    expect_eq(math.floor(module.stored_value(n / 2048) * 2048 + 0.5), n, n .. " / 2048")
  end
  expect_eq(module.stored_value(7 / 2048), 0.0034179999493062496, "7 / 2048")
  expect_eq(module.stored_value(0.1234567), 0.12345699965953827, "0.1234567")
  local page = read_file(page_path)
  for _, text in ipairs { "0.000001", "1,000,000", "524,288", "0.0034179999493062496" } do
    expect(page:find(text, 1, true), "the module page does not say " .. text)
  end
end)

for _, format in ipairs(FORMATS) do
  case("Values", format .. ": set answers, and every read gives, the value as stored", function()
    local module, world, instance = with_instance(format)
    local store = assert(module.find())
    local held = 0.0034179999493062496
    expect_eq(store:set(7, 7 / 2048), held, "set(7, 7/2048)")
    expect_eq(world:stored(instance, "param6"), held, "what the plug-in holds")
    expect_eq(world:value(instance, "param6"), format == "VST3" and 7 / 2048 or held, "what REAPER reads back")
    expect_eq(store:get(7), held, "get")
    expect_eq(store:get_by_name("Parameter 7"), held, "get_by_name")
    expect_eq(store:get_many { 7 }[1], held, "get_many")
    expect_eq(store:changes { 7 }[7], held, "changes")
    expect_eq(store:set_by_name("Parameter 7", 1.5), 1.0, "set_by_name, clamped")
    expect_eq(store:set(7, 0.1234567), 0.12345699965953827, "set(7, 0.1234567)")
  end)
end

-------------------------------------------------------------------------------
-- Polling: every value in one call, rounded as the plug-in rounds

case("Polling", "get_all answers all 2,048 values as stored, for 3 + 2,048 API calls", function()
  for _, format in ipairs(FORMATS) do
    local module, world, instance = with_instance(format)
    local store = assert(module.find())
    for number = 1, NUM, 7 do instance.values[store:index(number)] = number / 4096 end
    local values
    expect_eq(calls_of(world, function() values = assert(store:get_all()) end), 3 + NUM, format .. ": API calls")
    expect_eq(#values, NUM, format .. ": values")
    for number = 1, NUM do
      expect_eq(values[number], (number - 1) % 7 == 0 and stored(number / 4096) or 0.0, format .. ": value " .. number)
    end
  end
end)

-- The rounding the reads do through their table of values met, cold and warm,
-- against what the plug-in's own parameter holds.
case("Polling", "reads round as the plug-in's parameter does, the first time and again", function()
  local rows = stored_values_table()
  local module, _, instance = with_instance("VST3")
  local store = assert(module.find())
  for first = 1, #rows, NUM do
    for pass = 1, 2 do
      for i = first, math.min(first + NUM - 1, #rows) do instance.values[store:index(i - first + 1)] = rows[i][1] end
      local values = assert(store:get_all())
      for i = first, math.min(first + NUM - 1, #rows) do
        expect_eq(values[i - first + 1], rows[i][2], ("pass %d, the value for %.17g"):format(pass, rows[i][1]))
      end
    end
  end
end)
