-- @description Knobcellar: the plug-in's 2,048 named parameters for Lua scripts
-- @version 1.0.0
-- @author Knobcellar
-- @about
--   # Knobcellar for ReaScript
--
--   A Lua library for scripts that use the Knobcellar plug-in, a store of
--   2,048 named parameters in REAPER's monitoring FX chain. It finds the
--   plug-in (or adds it), maps parameter numbers 1 to 2,048 to REAPER's
--   parameter indexes for the VST3 and the Audio Unit build, and reads and
--   writes the parameters by number or by the names of the plug-in's name
--   file.
--
--   It is a library, not an action: a script loads it with `require` from
--   its own folder. "Knobcellar - Example.lua", installed beside it, is an
--   action that shows how.
--
--   Needs REAPER 6.37 or later and the Knobcellar plug-in (VST3 or Audio
--   Unit). A Knobcellar inside an FX container is not found.
-- @changelog
--   First release: find or add Knobcellar in the monitoring FX chain; get,
--   set and name parameters by number or by name in the VST3 and the Audio
--   Unit build.
-- @provides
--   [nomain] .
--   [main] Knobcellar - Example.lua

-- Knobcellar for ReaScript (Lua 5.3 or later, REAPER 6.37 or later): finds
-- the Knobcellar instance in REAPER's monitoring FX chain and reads and writes
-- its 2,048 parameters by parameter number (1 to 2,048) or by name. Needs
-- nothing but REAPER's own `reaper` table.
--
--   -- knobcellar.lua is in this script's folder.
--   local here = debug.getinfo(1, "S").source:match("^@?(.*[/\\])") or ""
--   package.path = here .. "?.lua;" .. package.path
--   local knobcellar = require("knobcellar")
--
--   local store = assert(knobcellar.find{insert = true})
--   store:set(7, 0.25)
--   reaper.ShowConsoleMsg(store:name(7) .. " = " .. store:get(7) .. "\n")
--
-- Monitoring FX live on the master track under FX indexes 0x1000000 + slot;
-- only the top level of that chain is searched, not FX containers. REAPER
-- numbers a plug-in's parameters the way its format lists them: the VST3
-- build lists them by parameter number, the Audio Unit build in ascending
-- order of their Audio Unit parameter IDs, so parameter number 11 is REAPER's
-- parameter 910 there. After them come the VST3 wrapper's Bypass and REAPER's
-- own controls (Bypass, Wet, Delta); nothing here counts on how many there
-- are. The handle hides all of that.

local knobcellar = {}

knobcellar.VERSION = "1.0.0"
knobcellar.NUM_PARAMETERS = 2048
knobcellar.MONITORING_FX = 0x1000000

-- TrackFX_GetNamedConfigParm's "fx_type" and "fx_name" arrived in REAPER 6.37.
knobcellar.MINIMUM_REAPER = "6.37"

local PLUGIN_NAME = "Knobcellar"

-- What TrackFX_AddByName is asked for, in turn. Its documentation names the
-- type prefixes but not how it matches the rest of a name.
local ADD_QUERIES = { "VST3:" .. PLUGIN_NAME, "AU:" .. PLUGIN_NAME }

-------------------------------------------------------------------------------
-- REAPER's version

-- nil when this REAPER has what the module needs, else why not. GetAppVersion
-- gives "6.37", "7.0/x64", "6.12c/OSX64" and the like; REAPER's version
-- numbers compare as decimals (5.987 < 6.12 < 6.37 < 7.0). A version this
-- cannot read is let through rather than refused.
local function unsupported_reaper()
  local text = tostring(reaper.GetAppVersion())
  local version = tonumber(text:match("^%d+%.%d+") or text:match("^%d+"))
  if version and version < tonumber(knobcellar.MINIMUM_REAPER) then
    return ("Knobcellar's ReaScript module needs REAPER %s or later; this is REAPER %s.")
      :format(knobcellar.MINIMUM_REAPER, text:match("^[^/]*"))
  end
  return nil
end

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

-- The FX index of the first Knobcellar in the monitoring chain, or nil. Only
-- the chain's top level is searched: FX inside a container are not.
local function first_instance(track)
  for slot = 0, reaper.TrackFX_GetRecCount(track) - 1 do
    if is_knobcellar(plugin_name(track, monitoring_fx(slot))) then
      return monitoring_fx(slot)
    end
  end
  return nil
end

-- The GUIDs of the monitoring chain's FX, in chain order (false where REAPER
-- gives none, so that the places stay right).
local function chain_guids(track)
  local guids = {}
  for slot = 0, reaper.TrackFX_GetRecCount(track) - 1 do
    guids[slot + 1] = reaper.TrackFX_GetFXGUID(track, monitoring_fx(slot)) or false
  end
  return guids
end

-- The FX index of the monitoring FX with this GUID, or nil.
local function fx_with_guid(track, guid)
  for slot, candidate in ipairs(chain_guids(track)) do
    if candidate == guid then return monitoring_fx(slot - 1) end
  end
  return nil
end

-- Adds Knobcellar at the top of the monitoring chain and returns its FX index,
-- or nil and why not. Whatever an add put into the chain is told apart by GUID
-- (the position TrackFX_AddByName returns is not relied on), and whatever is
-- not Knobcellar is removed again, so that repeated calls leave the chain as
-- it was.
local function add_instance(track)
  local removed = {}
  for _, query in ipairs(ADD_QUERIES) do
    local before = {}
    for _, guid in ipairs(chain_guids(track)) do before[guid] = true end

    reaper.TrackFX_AddByName(track, query, true, -1000) -- -1000: first in the chain

    local kept
    for _, guid in ipairs(chain_guids(track)) do
      if guid and not before[guid] then
        local fx = fx_with_guid(track, guid)
        local name = plugin_name(track, fx)
        if not kept and is_knobcellar(name) then
          kept = guid
        else
          reaper.TrackFX_Delete(track, fx)
          if fx_with_guid(track, guid) then
            return nil, ("REAPER added %q to the monitoring FX chain when asked for %q; it is not Knobcellar "
              .. "and could not be removed: remove it by hand."):format(name, query)
          end
          removed[#removed + 1] = ("%q for %q"):format(name, query)
        end
      end
    end
    if kept then return fx_with_guid(track, kept) end
  end

  local message = "Knobcellar is not installed: REAPER could not add it to the monitoring FX chain (asked for "
    .. table.concat(ADD_QUERIES, ", then ") .. "). Install the plug-in and rescan plug-ins in REAPER's preferences."
  if #removed == 1 then
    message = message .. " REAPER added " .. removed[1] .. ", which is not Knobcellar; it was removed again."
  elseif #removed > 1 then
    message = message .. " REAPER added " .. table.concat(removed, " and ")
      .. ", which are not Knobcellar; they were removed again."
  end
  return nil, message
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

  -- At least the 2,048: the VST3 wrapper and REAPER list their own after them.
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

  local moved = self.guid and fx_with_guid(track, self.guid)
  if moved then
    self.fx = moved
    return track, self.fx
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
-- Returns nil and a message when there is none to be had, or when REAPER is
-- older than the module needs.
function knobcellar.find(options)
  options = options or {}
  if type(options) ~= "table" then
    error("knobcellar.find takes a table of options, such as {insert = true}", 2)
  end

  local too_old = unsupported_reaper()
  if too_old then return nil, too_old end

  local track = master()
  local fx = first_instance(track)

  if not fx and options.insert then
    local why
    fx, why = add_instance(track)
    if not fx then return nil, why end
  end

  if not fx then
    return nil, "Knobcellar is not in the monitoring FX chain (View > Monitoring FX); "
      .. "one inside an FX container there is not found. "
      .. "Call knobcellar.find{insert = true} to add it at the top of the chain."
  end

  local instance, why = describe(track, fx)
  if not instance then return nil, why end

  local handle = setmetatable({}, Handle)
  adopt(handle, instance)
  return handle
end

return knobcellar
