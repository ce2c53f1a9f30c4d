-- Knobcellar for ReaScript (Lua 5.3 or later): finds the Knobcellar instance
-- in REAPER's monitoring FX chain and reads and writes its 2,048 parameters by
-- parameter number (1 to 2,048) or by name. Needs nothing but REAPER's own
-- `reaper` table.
--
--   local knobcellar = require("knobcellar")
--   local store = assert(knobcellar.find{insert = true})
--   store:set(7, 0.25)
--   print(store:get(7), store:name(7))
--
-- Monitoring FX live on the master track under FX indexes 0x1000000 + slot.
-- REAPER numbers a plug-in's parameters the way its format lists them: the
-- VST3 build lists them by parameter number, the Audio Unit build in ascending
-- order of their Audio Unit parameter IDs, so parameter number 11 is REAPER's
-- parameter 910 there. The handle hides that difference.

local knobcellar = {}

knobcellar.NUM_PARAMETERS = 2048
knobcellar.MONITORING_FX = 0x1000000

local PLUGIN_NAME = "Knobcellar"

-------------------------------------------------------------------------------
-- Parameter order

-- The identifier the plug-in gives parameter number n: "param" .. (n - 1).
local function identifier(number)
  return "param" .. (number - 1)
end

-- The Audio Unit parameter ID of an identifier: a 31-multiplier hash of its
-- characters modulo 2^32 (juce::String::hashCode read as unsigned), with
-- bit 31 cleared. Identifiers are ASCII, so bytes are code points.
function knobcellar.audio_unit_id(text)
  local h = 0
  for i = 1, #text do
    h = (31 * h + text:byte(i)) & 0xFFFFFFFF
  end
  return h & 0x7FFFFFFF
end

-- number -> REAPER parameter index for each format, built on first use.
local orders = {}

local function vst3_order()
  local order = {}
  for number = 1, knobcellar.NUM_PARAMETERS do
    order[number] = number - 1
  end
  return order
end

local function audio_unit_order()
  local ids, numbers = {}, {}
  for number = 1, knobcellar.NUM_PARAMETERS do
    ids[number] = knobcellar.audio_unit_id(identifier(number))
    numbers[number] = number
  end
  -- The IDs are all different, so the order is fully determined.
  table.sort(numbers, function(a, b) return ids[a] < ids[b] end)

  local order = {}
  for place, number in ipairs(numbers) do
    order[number] = place - 1
  end
  return order
end

local order_builders = { VST3 = vst3_order, AU = audio_unit_order }

local function order_for(format)
  orders[format] = orders[format] or order_builders[format]()
  return orders[format]
end

-- The build a REAPER "fx_type" string stands for, or nil. Instrument variants
-- carry a trailing "i" ("VST3i", "AUi").
local function build_format(fx_type)
  if fx_type:match("^VST3i?$") then return "VST3" end
  if fx_type:match("^AUi?$") then return "AU" end
  return nil
end

-------------------------------------------------------------------------------
-- Finding the instance

local function master()
  return reaper.GetMasterTrack(0)
end

local function monitoring_fx(slot)
  return knobcellar.MONITORING_FX + slot
end

-- The plug-in's own name, unaffected by the user renaming the instance:
-- "fx_name" where REAPER has it, else the name the chain shows.
local function plugin_name(track, fx)
  local ok, name = reaper.TrackFX_GetNamedConfigParm(track, fx, "fx_name")
  if ok and name ~= "" then return name end
  local _, shown = reaper.TrackFX_GetFXName(track, fx, "")
  return shown or ""
end

-- "VST3: Knobcellar (Knobcellar)", "AU: Knobcellar (Knobcellar)", "Knobcellar".
local function is_knobcellar(name)
  local bare = name:gsub("^[%w]+:%s*", "", 1)
  return bare == PLUGIN_NAME or bare:sub(1, #PLUGIN_NAME + 2) == PLUGIN_NAME .. " ("
end

-- The FX index of the first Knobcellar in the monitoring chain, or nil.
local function first_instance(track)
  for slot = 0, reaper.TrackFX_GetRecCount(track) - 1 do
    if is_knobcellar(plugin_name(track, monitoring_fx(slot))) then
      return monitoring_fx(slot)
    end
  end
  return nil
end

local function slot_text(fx)
  return ("monitoring FX slot %d"):format(fx - knobcellar.MONITORING_FX + 1)
end

-- What the handle needs to know of the instance at fx, or nil and why not.
local function describe(track, fx)
  local ok, fx_type = reaper.TrackFX_GetNamedConfigParm(track, fx, "fx_type")
  local format = ok and build_format(fx_type) or nil
  if not format then
    return nil, ("Knobcellar in %s is a %q plug-in; this module knows the VST3 and Audio Unit builds.")
      :format(slot_text(fx), ok and fx_type or "unknown")
  end

  local count = reaper.TrackFX_GetNumParams(track, fx)
  if count < knobcellar.NUM_PARAMETERS then
    return nil, ("Knobcellar in %s shows %d parameters, not %d: is it offline, or an older build?")
      :format(slot_text(fx), count, knobcellar.NUM_PARAMETERS)
  end

  return { fx = fx, guid = reaper.TrackFX_GetFXGUID(track, fx), format = format }
end

-------------------------------------------------------------------------------
-- The handle

local Handle = {}
Handle.__index = Handle

local function adopt(handle, instance)
  handle.fx = instance.fx
  handle.guid = instance.guid
  handle.format = instance.format
  handle.order = order_for(instance.format)
  handle.names = nil -- a new instance may carry other names
end

-- The master track and the instance's FX index, following the instance when
-- it moves in the chain and taking the first Knobcellar when it was replaced.
function Handle:address()
  local track = master()
  if self.guid and reaper.TrackFX_GetFXGUID(track, self.fx) == self.guid then
    return track, self.fx
  end

  for slot = 0, reaper.TrackFX_GetRecCount(track) - 1 do
    if self.guid and reaper.TrackFX_GetFXGUID(track, monitoring_fx(slot)) == self.guid then
      self.fx = monitoring_fx(slot)
      return track, self.fx
    end
  end

  local fx = first_instance(track)
  if not fx then
    error("Knobcellar is no longer in the monitoring FX chain.", 3)
  end
  local instance, why = describe(track, fx)
  if not instance then error(why, 3) end
  adopt(self, instance)
  return track, self.fx
end

local function check_number(number)
  local whole = type(number) == "number" and math.tointeger(number)
  if not whole or whole < 1 or whole > knobcellar.NUM_PARAMETERS then
    error(("parameter number must be a whole number from 1 to %d, got %s")
      :format(knobcellar.NUM_PARAMETERS, tostring(number)), 3)
  end
  return whole
end

local function check_value(value)
  if type(value) ~= "number" or value ~= value then
    error("value must be a number from 0 to 1, got " .. tostring(value), 3)
  end
  return math.min(math.max(value + 0.0, 0.0), 1.0)
end

local function check_name(name)
  if type(name) ~= "string" then
    error("parameter name must be a string, got " .. tostring(name), 3)
  end
  return name
end

-- REAPER's parameter index of parameter number n in this instance's format.
function Handle:index(number)
  return self.order[check_number(number)]
end

-- The value of parameter number n, 0 to 1.
function Handle:get(number)
  number = check_number(number)
  local track, fx = self:address()
  return reaper.TrackFX_GetParamNormalized(track, fx, self.order[number])
end

-- Sets parameter number n to value, clamped to 0..1. Returns REAPER's answer.
function Handle:set(number, value)
  number, value = check_number(number), check_value(value)
  local track, fx = self:address()
  return reaper.TrackFX_SetParamNormalized(track, fx, self.order[number], value)
end

-- The name of parameter number n.
function Handle:name(number)
  number = check_number(number)
  local track, fx = self:address()
  local _, name = reaper.TrackFX_GetParamName(track, fx, self.order[number], "")
  return name
end

-- The number of the first parameter (by number) named name, or nil. The names
-- are read once per instance: they change only with a new instance.
function Handle:index_of_name(name)
  name = check_name(name)
  local track, fx = self:address()
  if not self.names then
    local names = {}
    for number = knobcellar.NUM_PARAMETERS, 1, -1 do
      local _, text = reaper.TrackFX_GetParamName(track, fx, self.order[number], "")
      names[text] = number
    end
    self.names = names
  end
  return self.names[name]
end

local function number_named(handle, name)
  local number = handle:index_of_name(name)
  if not number then
    error(("Knobcellar has no parameter named %q"):format(name), 3)
  end
  return number
end

function Handle:get_by_name(name)
  return self:get(number_named(self, check_name(name)))
end

function Handle:set_by_name(name, value)
  value = check_value(value)
  return self:set(number_named(self, check_name(name)), value)
end

-------------------------------------------------------------------------------
-- Entry point

-- A handle to the first Knobcellar in the monitoring FX chain. With
-- {insert = true}, adds one at the top of the chain when there is none.
-- Returns nil and a message when there is none to be had.
function knobcellar.find(options)
  options = options or {}
  if type(options) ~= "table" then
    error("knobcellar.find takes a table of options, such as {insert = true}", 2)
  end

  local track = master()
  local fx = first_instance(track)

  if not fx and options.insert then
    -- -1000: a new instance at the first place of the chain.
    if reaper.TrackFX_AddByName(track, PLUGIN_NAME, true, -1000) < 0 then
      return nil, "Knobcellar is not installed: REAPER could not add it to the monitoring FX chain. "
        .. "Install the plug-in and rescan plug-ins in REAPER's preferences."
    end
    fx = first_instance(track)
    if not fx then
      return nil, "REAPER added a plug-in for \"Knobcellar\" to the monitoring FX chain, but it is not Knobcellar."
    end
  end

  if not fx then
    return nil, "Knobcellar is not in the monitoring FX chain (View > Monitoring FX); "
      .. "call knobcellar.find{insert = true} to add it."
  end

  local instance, why = describe(track, fx)
  if not instance then return nil, why end

  local handle = setmetatable({}, Handle)
  adopt(handle, instance)
  return handle
end

return knobcellar
