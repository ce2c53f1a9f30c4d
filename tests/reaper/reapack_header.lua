-- What ReaPack's indexer (reapack-index 1.2) makes of a repository, reduced to
-- what decides whether it warns: which files are packages, how a package's
-- header is read (the metaheader gem's rules), which tags and values it
-- accepts, what @provides may say, and what .reapack-index.conf may hold.
-- reapack-index itself is a Ruby gem; it runs from its public sources with
-- Debian's Ruby, but its gems come from outside Debian's archive, so the test
-- suite does not call it. This is a transcription of its rules, kept small,
-- so that a header it would reject fails a test instead of a release.
--
-- Left out, because they depend on the index being built rather than on the
-- files: versions that normalise to one already indexed, download links
-- (an "origin" remote gives their template) and pandoc's conversion of @about.

local reapack = {}

-------------------------------------------------------------------------------
-- Packages: a file below the repository root whose extension names a type.

local TYPES = {
  lua = "script", eel = "script", py = "script", ext = "extension", jsfx = "effect",
  data = "data", theme = "theme", reaperlangpack = "langpack", www = "webinterface",
  rpp = "projecttpl", rtracktemplate = "tracktpl", txt = "midinotenames",
  reaperautoitem = "autoitem", reaperkeymap = "keymap",
}

local TYPE_NAMES = {}
for _, name in pairs(TYPES) do TYPE_NAMES[name] = true end

-- The package type of a repository-relative path, or nil. Files in the root
-- folder are never packages: they would have no category.
function reapack.package_type(path)
  if not path:find("/", 1, true) then return nil end
  local extension = path:match("%.([^./]+)$")
  return extension and TYPES[extension:lower()] or nil
end

-------------------------------------------------------------------------------
-- The header: metaheader's line grammar.
--
-- A tag is "@key value" or "Key: value" after any prefix (such as "-- "). A
-- line that starts with the tag's prefix and is indented further continues its
-- value; a line that is only the prefix is a line break within it. The header
-- ends at the first empty line; lines that hold no tag are skipped over.

local function is_word(c) return c:match("^[%w_]$") ~= nil end
local function is_space(c) return c:match("^[ \t\r\n\f\v]$") ~= nil end

local function rstrip(s) return (s:gsub("[ \t\r\n\f\v]+$", "")) end
local function lstrip(s) return (s:gsub("^[ \t\r\n\f\v]+", "")) end

-- Matches one line against metaheader's tag pattern; returns prefix, key,
-- value (or nil) and whether the "Key:" form was used, or nil.
local function match_tag(line)
  for start = 1, #line do
    local c = line:sub(start, start)
    if c == "@" then
      local key = line:match("^[%w_]+", start + 1)
      if key then
        local rest = line:sub(start + 1 + #key)
        local value = lstrip(rest)
        return line:sub(1, start - 1), key, value ~= "" and value or nil, false
      end
    end
    if is_word(c) then
      -- "Key words:" -- words and spaces up to a colon.
      local stop = start
      while stop <= #line and (is_word(line:sub(stop, stop)) or is_space(line:sub(stop, stop))) do
        stop = stop + 1
      end
      if line:sub(stop, stop) == ":" then
        local key = rstrip(line:sub(start, stop - 1))
        local value = lstrip(line:sub(stop + 1))
        return line:sub(1, start - 1), key, value ~= "" and value or nil, true
      end
    end
  end
  return nil
end

local function parse_value(raw)
  if raw == nil or raw == "true" then return true end
  if raw == "false" then return false end
  return raw
end

-- The tags of a file's text: name -> value (a string, or true/false for a tag
-- without a value). As in metaheader, a repeated tag keeps its last value.
function reapack.parse(text)
  local tags = {}
  local last, last_prefix, raw_value, line_breaks, block_indent, empty_lines = nil, nil, nil, 0, nil, 0

  local function register(tag)
    tags[tag.name:lower():gsub("[^%w_]", "_")] = tag
  end

  -- A continuation line of the last tag; false when the line ends its value.
  local function append(line)
    local stripped_line = rstrip(line)
    if stripped_line == rstrip(last_prefix) then
      line_breaks = line_breaks + 1
      if stripped_line == "" then empty_lines = empty_lines + 1 end
      return true
    end
    if line:sub(1, #last_prefix) ~= last_prefix then return false end
    local rest = line:sub(#last_prefix + 1)
    local content
    if block_indent then
      if rest:sub(1, #block_indent) ~= block_indent then return false end
      content = rest:sub(#block_indent + 1)
    else
      content = lstrip(rest)
      local indent = #rest - #content
      if indent < 1 then return false end
      block_indent = rest:sub(1, indent)
    end

    register(last)
    if type(last.value) ~= "string" then last.value = raw_value or "" end
    if last.value ~= "" then line_breaks = line_breaks + 1 end
    last.value = last.value .. ("\n"):rep(line_breaks) .. content
    line_breaks, empty_lines = 0, 0
    return true
  end

  text = text:gsub("\r\n", "\n"):gsub("\r", "\n")
  if text:sub(-1) ~= "\n" then text = text .. "\n" end
  for line in text:gmatch("(.-)\n") do
    local continued = false
    if last and line:sub(1, #rstrip(last_prefix)) == rstrip(last_prefix) then
      if append(line) then
        continued = true
      else
        last = nil
      end
    end

    if not continued then
      line = rstrip(line)
      if empty_lines > 0 then break end
      local prefix, key, value, alternate = match_tag(line)
      if not prefix then
        if line == "" then break end
      else
        last_prefix, raw_value = prefix, value
        last = { name = key, value = parse_value(value) }
        line_breaks, block_indent = 0, nil
        if not (alternate and value == nil) then register(last) end
      end
    end
  end

  local values = {}
  for name, tag in pairs(tags) do values[name] = tag.value end
  return values
end

-------------------------------------------------------------------------------
-- @provides

local PLATFORMS = {
  all = false, windows = "all", win32 = "windows", win64 = "windows", ["windows-arm64ec"] = "windows",
  darwin = "all", darwin32 = "darwin", darwin64 = "darwin", ["darwin-arm64"] = "darwin",
  linux = "all", linux32 = "linux", linux64 = "linux", ["linux-armv7l"] = "linux", ["linux-aarch64"] = "linux",
}

local SECTIONS = { main = true, midi_editor = true, midi_inlineeditor = true, midi_eventlisteditor = true,
                   mediaexplorer = true, crossfade_editor = true }

local function type_of_option(option)
  if TYPE_NAMES[option] then return option end
  return TYPES[option]
end

-- Splits "[options] pattern > target" or "[options] pattern https://url"
-- as the indexer does; nil for a blank line, or nil and an error.
function reapack.parse_provides_line(line)
  line = lstrip(rstrip(line))
  if line == "" then return nil end

  local entry = { platform = "all" }
  local options
  if line:sub(1, 1) == "[" then
    -- The shortest "[...]" that leaves a pattern after it.
    local close = line:find("]", 3, true)
    while close do
      if lstrip(line:sub(close + 1)) ~= "" then break end
      close = line:find("]", close + 1, true)
    end
    if close then
      options = lstrip(rstrip(line:sub(2, close - 1)))
      line = lstrip(line:sub(close + 1))
    end
  end

  -- The pattern ends at the first " > " or at a space before a URL.
  local pattern, target, url = line, nil, nil
  for stop = 1, #line - 1 do
    local head, rest = line:sub(1, stop), line:sub(stop + 1)
    local arrow = rest:match("^%s*>%s*(.+)$")
    local address = rest:match("^%s+((file://.+))$") or rest:match("^%s+(https?://.+)$")
    if arrow then
      pattern, target = rstrip(head), arrow
      break
    elseif address then
      pattern, url = head, address
      break
    end
  end
  entry.pattern, entry.target, entry.url = pattern, target, url

  for option in (options or ""):gmatch("%S+") do
    local lower = option:lower()
    local main_sections = lower:match("^main=(.+)$")
    if PLATFORMS[lower] ~= nil then
      entry.platform = lower
    elseif type_of_option(lower) then
      entry.type = type_of_option(lower)
    elseif lower == "nomain" then
      entry.main = false
    elseif lower == "main" then
      entry.main = true
    elseif main_sections then
      entry.main = {}
      for section in main_sections:gmatch("[^,]+") do
        if not SECTIONS[section] then
          return nil, ("invalid Action List section '%s'"):format(section)
        end
        entry.main[#entry.main + 1] = section
      end
    else
      return nil, ("unknown option '%s'"):format(option)
    end
  end
  return entry
end

-------------------------------------------------------------------------------
-- The tags and values the indexer accepts (its Scanner's rules).

local ALIASES = {
  { from = { "reascript_name", "jsfx_name", "theme_name", "extension_name", "langpack_name",
             "webinterface_name", "desc", "name" }, to = "description" },
  { from = { "links", "website" }, to = "link" },
  { from = { "donate" }, to = "donation" },
  { from = { "screenshots" }, to = "screenshot" },
}

local function as_text(value)
  if value == true then return "" end
  return value
end

-- The checks of one tag, in the indexer's order; each returns an error or nil.
local function value_rule(name, value)
  if as_text(value) == "" then return ("missing value for tag '%s'"):format(name) end
end

local function singleline_rule(name, value)
  if type(value) == "string" and value:find("\n", 1, true) then
    return ("tag '%s' must be singleline"):format(name)
  end
end

local function boolean_rule(name, value)
  if type(value) ~= "boolean" then return ("tag '%s' cannot have a value"):format(name) end
end

local function version_rule(name, value)
  local text = as_text(value)
  if not text:match("^%d") then return ("invalid value for tag '%s'"):format(name) end
  for segment in text:gmatch("%d+") do
    if tonumber(segment) > 65535 then
      return ("invalid value for tag '%s': segment overflow (%s > 65535)"):format(name, segment)
    end
  end
end

local function provides_rule(name, value)
  for line in (as_text(value) .. "\n"):gmatch("(.-)\n") do
    local _, problem = reapack.parse_provides_line(line)
    if problem then return ("invalid value for tag '%s': %s"):format(name, problem) end
  end
end

local RULES = {
  { tag = "version", required = true, checks = { value_rule, singleline_rule, version_rule } },
  { tag = "about", checks = { value_rule } },
  { tag = "description", checks = { value_rule, singleline_rule } },
  { tag = "donation", checks = { value_rule } },
  { tag = "link", checks = { value_rule } },
  { tag = "noindex", checks = { boolean_rule } },
  { tag = "screenshot", checks = { value_rule } },
  { tag = "author", checks = { value_rule, singleline_rule } },
  { tag = "changelog", checks = { value_rule } },
  { tag = "metapackage", checks = { boolean_rule } },
  { tag = "provides", checks = { value_rule, provides_rule } },
}

-- The errors the indexer reports for a parsed header (after its aliases).
function reapack.validate(tags)
  for _, alias in ipairs(ALIASES) do
    for _, old in ipairs(alias.from) do
      if tags[old] ~= nil then
        tags[alias.to] = tags[old]
        tags[old] = nil
      end
    end
  end

  local errors = {}
  for _, rule in ipairs(RULES) do
    local value = tags[rule.tag]
    if value == nil then
      if rule.required then errors[#errors + 1] = ("missing tag '%s'"):format(rule.tag) end
    else
      for _, check in ipairs(rule.checks) do
        local problem = check(rule.tag, value)
        if problem then
          errors[#errors + 1] = problem
          break
        end
      end
    end
  end
  return errors
end

-------------------------------------------------------------------------------
-- File patterns of @provides, matched as File.fnmatch with FNM_PATHNAME and
-- FNM_EXTGLOB: "*" and "?" stop at "/", "[...]" is a set, "{a,b}" a choice.

local function expand_braces(pattern)
  local open = pattern:find("{", 1, true)
  if not open then return { pattern } end
  local close = pattern:find("}", open, true)
  if not close then return { pattern } end
  local results = {}
  for choice in (pattern:sub(open + 1, close - 1) .. ","):gmatch("([^,]*),") do
    for _, expanded in ipairs(expand_braces(pattern:sub(1, open - 1) .. choice .. pattern:sub(close + 1))) do
      results[#results + 1] = expanded
    end
  end
  return results
end

local function glob_to_lua(glob)
  local out, i = { "^" }, 1
  while i <= #glob do
    local c = glob:sub(i, i)
    if c == "*" then
      out[#out + 1] = "[^/]*"
    elseif c == "?" then
      out[#out + 1] = "[^/]"
    elseif c == "[" and glob:find("]", i + 1, true) then
      local close = glob:find("]", i + 2, true) or glob:find("]", i + 1, true)
      local set = glob:sub(i + 1, close - 1):gsub("^!", "^"):gsub("%%", "%%%%")
      out[#out + 1] = "[" .. set .. "]"
      i = close
    else
      out[#out + 1] = c:gsub("[%^%$%(%)%%%.%[%]%*%+%-%?]", "%%%0")
    end
    i = i + 1
  end
  out[#out + 1] = "$"
  return table.concat(out)
end

local function fnmatch(pattern, path)
  for _, alternative in ipairs(expand_braces(pattern)) do
    if path:match(glob_to_lua(alternative)) then return true end
  end
  return false
end

-- "a/b/../c" relative to a folder, as ReaPack::Index.expand does.
local function expand(path, folder)
  local parts = {}
  local full = path:sub(1, 1) == "/" and path or (folder .. "/" .. path)
  for part in full:gmatch("[^/]+") do
    if part == ".." then
      parts[#parts] = nil
    elseif part ~= "." then
      parts[#parts + 1] = part
    end
  end
  return table.concat(parts, "/")
end

-------------------------------------------------------------------------------
-- .reapack-index.conf: command-line options, split as a shell would.

local function shell_words(text)
  local words, word, i, quote = {}, nil, 1, nil
  while i <= #text do
    local c = text:sub(i, i)
    if quote == "'" then
      if c == "'" then quote = nil else word = word .. c end
    elseif quote == '"' then
      if c == '"' then
        quote = nil
      elseif c == "\\" and i < #text then
        i = i + 1
        word = word .. text:sub(i, i)
      else
        word = word .. c
      end
    elseif c == "'" or c == '"' then
      quote, word = c, word or ""
    elseif c == "\\" and i < #text then
      i = i + 1
      word = (word or "") .. text:sub(i, i)
    elseif c:match("%s") then
      if word then words[#words + 1] = word end
      word = nil
    else
      word = (word or "") .. c
    end
    i = i + 1
  end
  if quote then return nil, "unmatched quote" end
  if word then words[#words + 1] = word end
  return words
end

-- Options that take a value, by long and short name; and flags.
local WITH_VALUE = { ["--ignore"] = "ignore", ["-i"] = "ignore", ["--name"] = "name", ["-n"] = "name",
                     ["--output"] = "output", ["-o"] = "output", ["--url-template"] = "url_template",
                     ["-U"] = "url_template", ["--link"] = "link", ["-l"] = "link",
                     ["--screenshot-link"] = "link", ["--donation-link"] = "link", ["--about"] = "about",
                     ["-A"] = "about", ["--commit-template"] = "message", ["-m"] = "message" }
local FLAGS = {}
for _, flag in ipairs { "--check", "-c", "--scan", "-s", "--no-scan", "--rebuild", "--amend", "--no-amend", "-a",
                        "--strict", "--no-strict", "--ls-links", "--remove-about", "--dump-about", "--progress",
                        "--no-progress", "--verbose", "--no-verbose", "-V", "--commit", "--no-commit", "-C",
                        "--prompt-commit", "--warnings", "-W", "--no-warnings", "-w", "--quiet", "--no-quiet",
                        "-q", "--no-config" } do
  FLAGS[flag] = true
end

local NAME_INVALID_CHARS = '[%*\\:<>%?/|"%c]'

-- The settings of a configuration file's text, or nil and why it is refused.
function reapack.read_config(text)
  local words, problem = shell_words(text)
  if not words then return nil, problem end
  local config = { ignore = {} }
  local i = 1
  while i <= #words do
    local word = words[i]
    local long, inline = word:match("^(%-%-[%w-]+)=(.*)$")
    local option, value = long or word, inline
    local setting = WITH_VALUE[option]
    if setting then
      if value == nil then
        i = i + 1
        value = words[i]
      end
      if value == nil then return nil, "missing argument: " .. option end
      if setting == "ignore" then
        config.ignore[#config.ignore + 1] = expand(value, ""):gsub("/$", "")
      else
        config[setting] = value
      end
    elseif FLAGS[option] and not inline then
      config[option] = true
    else
      -- A configuration file may not name a repository to index.
      return nil, "invalid option: " .. word
    end
    i = i + 1
  end

  if not config.name then
    return nil, "This index is unnamed (no --name): reapack-index warns on every run"
  end
  local name = config.name
  if name:find(NAME_INVALID_CHARS) or name:match("^[%. ]") or name:match("[%. ]$")
      or name:upper():match("^COM%d$") or name:upper():match("^LPT%d$") or name:upper() == "CLOCK$" then
    return nil, ("invalid name '%s'"):format(name)
  end
  return config
end

-- Whether the indexer's --ignore list leaves out a path.
function reapack.ignored(config, path)
  for _, prefix in ipairs(config.ignore) do
    if (path .. "/"):sub(1, #prefix + 1) == prefix .. "/" then return true end
  end
  return false
end

-------------------------------------------------------------------------------
-- A whole repository, as "reapack-index --check" sees it.

local function inherits(platform, ancestors)
  local parent = PLATFORMS[platform]
  while parent do
    if ancestors[parent] then return true end
    parent = PLATFORMS[parent]
  end
  return false
end

-- Whether two entries for one file clash: the same platform, "all", or one
-- platform within the other.
local function clash(a, b)
  local set = { [a] = true, [b] = true }
  return a == "all" or b == "all" or a == b or inherits(a, set) or inherits(b, set)
end

-- Checks every package among files (repository-relative paths, all of the
-- working tree) with read(path) giving a file's text. Returns the list of
-- problems, each "path: message", in the indexer's order (sorted paths), and
-- the packages it would index, and for each of those the files it installs.
function reapack.check(files, read, config)
  local packages, indexed, installs = {}, {}, {}
  for _, path in ipairs(files) do
    if not reapack.ignored(config, path) and reapack.package_type(path) then
      packages[#packages + 1] = path
    end
  end
  table.sort(packages)

  local problems = {}
  local claimed = {} -- type .. "\0" .. file -> list of { package, platform }

  for _, path in ipairs(packages) do
    local tags = reapack.parse(read(path))
    local function report(message) problems[#problems + 1] = path .. ": " .. message end

    if not tags.noindex then
      local errors = reapack.validate(tags)
      for _, message in ipairs(errors) do report(message) end

      if #errors == 0 then
        local folder = path:match("^(.*)/[^/]*$")
        local own_type = reapack.package_type(path)
        local entries, itself = {}, false
        local failed = false

        for line in (as_text(tags.provides or "") .. "\n"):gmatch("(.-)\n") do
          local entry = reapack.parse_provides_line(line)
          if entry then
            local pattern = entry.pattern == "." and path:match("([^/]*)$") or entry.pattern
            local expanded = expand(pattern, folder)
            local matches = {}
            if expanded == path then
              matches = { path }
            elseif entry.url then
              matches = { expanded }
            else
              for _, candidate in ipairs(files) do
                if fnmatch(expanded, candidate) then matches[#matches + 1] = candidate end
              end
              table.sort(matches)
              if #matches == 0 then
                report(("file not found '%s'"):format(entry.pattern))
                failed = true
              end
            end
            for _, file in ipairs(matches) do
              local target = file
              if entry.target then
                local name = entry.target:match("[/\\.]+$") and (entry.target .. "/" .. file:match("([^/]*)$"))
                  or entry.target
                target = expand(name, folder)
              end
              if file == path then itself = true end
              entries[#entries + 1] = { type = entry.type or own_type, platform = entry.platform, file = target }
            end
          end
        end

        if not failed then
          local metapackage = tags.metapackage == true
          if tags.metapackage == nil then
            metapackage = own_type == "extension" or own_type == "data" or own_type == "theme"
              or own_type == "webinterface"
          end
          if not metapackage and not itself then
            table.insert(entries, 1, { type = own_type, platform = "all", file = path })
          end
          if #entries == 0 then
            report("no files provided")
          else
            local conflicted = false
            for i, entry in ipairs(entries) do
              local key = entry.type .. "\0" .. entry.file
              for _, other in ipairs(claimed[key] or {}) do
                if not conflicted and clash(entry.platform, other.platform) then
                  report(("'%s' conflicts with '%s'"):format(entry.file, other.package))
                  conflicted = true
                end
              end
              for j = 1, i - 1 do
                local earlier = entries[j]
                if not conflicted and earlier.type == entry.type and earlier.file == entry.file
                    and clash(entry.platform, earlier.platform) then
                  report(("duplicate file '%s'"):format(entry.file))
                  conflicted = true
                end
              end
            end
            if not conflicted then
              indexed[#indexed + 1] = path
              installs[path] = {}
              for _, entry in ipairs(entries) do
                table.insert(installs[path], entry.file)
                local key = entry.type .. "\0" .. entry.file
                claimed[key] = claimed[key] or {}
                table.insert(claimed[key], { package = path, platform = entry.platform })
              end
            end
          end
        end
      end
    end
  end
  return problems, indexed, installs
end

return reapack
