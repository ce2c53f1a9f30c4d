-- Fails when what reaper/ ships changed without the module's version going
-- up. ReaPack's indexer records a version at the first commit that carries it
-- and ignores later changes under the same version, so every change to
-- reaper/ (the module, or the example it installs) needs a higher @version.
--
--   lua5.4 module_version_check.lua REPOSITORY
--
-- Judged: every commit that descends from the baseline, against each of its
-- parents, and the working tree against HEAD. The baseline is the commit
-- that added this file: history before it is not judged. Exits 0 when all is
-- well, 1 on a fault, and 77 (a skip for ctest) when the history it needs is
-- not there: no git, a shallow clone, or this file not committed yet. In
-- GitHub Actions (GITHUB_ACTIONS=true) the job provides that history, so its
-- absence is a fault there (1): git refusing the checkout, a shallow fetch.

local root = assert(arg[1], "usage: module_version_check.lua REPOSITORY"):gsub("/+$", "")
local here = arg[0]:match("^(.*[/\\])") or "./"
local reapack = dofile(here .. "reapack_header.lua")

local SHIPPED = "reaper"
local MODULE = "reaper/knobcellar.lua"
local THIS_FILE = "tests/reaper/module_version_check.lua"

local function quote(text)
  return "'" .. text:gsub("'", "'\\''") .. "'"
end

-- Runs git in the repository; returns its output (trailing newline removed)
-- or nil when it fails.
local function git(arguments)
  local pipe = io.popen(("git -C %s %s 2>/dev/null"):format(quote(root), arguments))
  local output = pipe:read("a")
  local ok = pipe:close()
  if not ok then return nil end
  return (output:gsub("\n$", ""))
end

local function skip(why)
  if os.getenv("GITHUB_ACTIONS") == "true" then
    print("FAILED: in CI this check must run, and cannot: " .. why)
    os.exit(1)
  end
  print("SKIPPED: " .. why)
  os.exit(77)
end

local state = git("rev-parse --is-inside-work-tree --is-shallow-repository")
if not state or not state:match("^true") then
  skip(root .. " has no git history here (no git, or not a clone); the module's version history cannot be checked")
end
if state:match("\ntrue$") then
  skip("this is a shallow clone: the commits since the version check's baseline are missing "
    .. "(fetch them with git fetch --unshallow)")
end

-- --follow: the baseline stays the commit that added the check, under any later path.
local added = git("log --follow --format=%H --diff-filter=A -- " .. quote(THIS_FILE))
local baseline = added and added:match("(%x+)$")
if not baseline then
  skip(THIS_FILE .. " is not committed yet, so there is no baseline to judge from")
end

-- The module's two version statements in a state of reaper/, or nil and why.
local function versions_of(text, where)
  local header = reapack.parse(text).version
  local constant = text:match('\nknobcellar%.VERSION%s*=%s*"([^"]*)"')
  if type(header) ~= "string" then return nil, where .. ": the module has no @version" end
  if header ~= constant then
    return nil, ("%s: @version %s and knobcellar.VERSION %s differ"):format(where, header, tostring(constant))
  end
  return header
end

-- Compares dotted versions as ReaPack does, segment by segment as numbers.
local function newer(a, b)
  local sa, sb = {}, {}
  for n in a:gmatch("%d+") do sa[#sa + 1] = tonumber(n) end
  for n in b:gmatch("%d+") do sb[#sb + 1] = tonumber(n) end
  for i = 1, math.max(#sa, #sb) do
    local x, y = sa[i] or 0, sb[i] or 0
    if x ~= y then return x > y end
  end
  return false
end

local faults = {}

local function judge(old_text, new_text, where, against)
  local new_version, problem = versions_of(new_text, where)
  if not new_version then
    faults[#faults + 1] = problem
    return
  end
  local old_version = versions_of(old_text, against)
  if old_version and not newer(new_version, old_version) then
    faults[#faults + 1] = ("%s changes %s/ but keeps version %s (%s has %s): raise @version and knobcellar.VERSION "
      .. "and add a @changelog entry"):format(where, SHIPPED, new_version, against, old_version)
  end
end

-- The object ids of reaper/ in many commits, from one git process.
local function shipped_trees(commits)
  local list = os.tmpname()
  local file = assert(io.open(list, "w"))
  for _, commit in ipairs(commits) do file:write(commit, ":", SHIPPED, "\n") end
  file:close()
  local output = git("cat-file --batch-check < " .. quote(list)) or ""
  os.remove(list)
  local trees, i = {}, 0
  for line in output:gmatch("[^\n]+") do
    i = i + 1
    trees[commits[i]] = line:match("^(%x+) tree") or false
  end
  return trees
end

-- Commits after the baseline that descend from it, with their parents.
local pairs_to_judge, revisions = {}, {}
local listing = git("rev-list --reverse --parents --ancestry-path " .. baseline .. "..HEAD") or ""
for line in listing:gmatch("[^\n]+") do
  local commit, parents = line:match("^(%x+)%s*(.*)$")
  revisions[#revisions + 1] = commit
  for parent in parents:gmatch("%x+") do
    pairs_to_judge[#pairs_to_judge + 1] = { commit = commit, parent = parent }
    revisions[#revisions + 1] = parent
  end
end

local trees = #revisions > 0 and shipped_trees(revisions) or {}
for _, pair in ipairs(pairs_to_judge) do
  local tree, parent_tree = trees[pair.commit], trees[pair.parent]
  if tree and parent_tree and tree ~= parent_tree then
    local subject = git("log -1 --format=%s " .. pair.commit) or ""
    judge(git(("show %s:%s"):format(pair.parent, MODULE)) or "", git(("show %s:%s"):format(pair.commit, MODULE)) or "",
      ("commit %s (%s)"):format(pair.commit:sub(1, 10), subject), "its parent " .. pair.parent:sub(1, 10))
  end
end

-- The working tree against HEAD, untracked files in reaper/ included.
local changed = git("status --porcelain --untracked-files=all -- " .. SHIPPED)
if changed and changed ~= "" then
  local file = io.open(root .. "/" .. MODULE, "rb")
  local text = file and file:read("a") or ""
  if file then file:close() end
  judge(git("show HEAD:" .. MODULE) or "", text, "the working tree", "HEAD")
end

if #faults > 0 then
  for _, fault in ipairs(faults) do print("FAULT: " .. fault) end
  os.exit(1)
end
print(("ok: reaper/ and the module's version agree in every commit since %s and in the working tree")
  :format(baseline:sub(1, 10)))
