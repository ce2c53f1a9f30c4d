-- Tests of module_version_check.lua in scratch git repositories: a small one
-- built here step by step (a table of histories and what the check says of
-- each), and a clone of this repository with a scratch commit.
--
--   lua5.4 module_version_check_test.lua REPOSITORY

local root = assert(arg[1], "usage: module_version_check_test.lua REPOSITORY"):gsub("/+$", "")
local here = arg[0]:match("^(.*[/\\])") or "./"
local LUA = arg[-1] or "lua5.4" -- the interpreter running this

local function quote(text)
  return "'" .. text:gsub("'", "'\\''") .. "'"
end

local GIT = "GIT_AUTHOR_NAME=Test GIT_AUTHOR_EMAIL=test@example.invalid GIT_COMMITTER_NAME=Test "
  .. "GIT_COMMITTER_EMAIL=test@example.invalid GIT_CONFIG_NOSYSTEM=1 HOME=/nonexistent git"

local function run(dir, command)
  local pipe = io.popen(("cd %s && %s 2>&1"):format(quote(dir), command))
  local output = pipe:read("a")
  local ok, _, code = pipe:close()
  return ok and 0 or code, output
end

local function must(dir, command)
  local code, output = run(dir, command)
  assert(code == 0, command .. " failed: " .. output)
  return output
end

local function read(path)
  local file = assert(io.open(path, "rb"))
  local text = file:read("a")
  file:close()
  return text
end

local function write(path, text)
  local file = assert(io.open(path, "wb"))
  file:write(text)
  file:close()
end

if run("/", "git --version") ~= 0 then
  if os.getenv("GITHUB_ACTIONS") == "true" then
    print("FAILED: in CI this test must run, and git is not installed")
    os.exit(1)
  end
  print("SKIPPED: git is not installed; the version check's histories need it")
  os.exit(77)
end

local scratch = must("/", "mktemp -d"):gsub("%s+$", "")
root = must(root, "pwd"):gsub("%s+$", "") -- absolute: the clone below runs elsewhere
local function cleanup() os.execute("rm -rf " .. quote(scratch)) end

local module_text = read(root .. "/reaper/knobcellar.lua")
local example_text = read(root .. "/reaper/Knobcellar - Example.lua")
local version = module_text:match("\n%-%- @version ([^\n]+)")

-- The module with its version set in both places.
local function with_version(text, v)
  return (text:gsub("\n%-%- @version [^\n]+", "\n-- @version " .. v, 1)
    :gsub('\nknobcellar%.VERSION = "[^"]*"', '\nknobcellar.VERSION = "' .. v .. '"', 1))
end

-- The check as a developer runs it; with `ci`, as GitHub Actions does.
local function check(dir, ci)
  return run(dir, ("env %s %s %s ."):format(ci and "GITHUB_ACTIONS=true" or "-u GITHUB_ACTIONS",
    quote(LUA), quote(dir .. "/tests/reaper/module_version_check.lua")))
end

local failures, ran = 0, 0
local function case(name, fn)
  ran = ran + 1
  local ok, message = pcall(fn)
  print((ok and "ok      " or "FAILED  ") .. name .. (ok and "" or "\n  " .. tostring(message)))
  if not ok then failures = failures + 1 end
end

local function expect(dir, code, text, what)
  local got, output = check(dir)
  assert(got == code, ("%s: exit %s, expected %d; output: %s"):format(what, tostring(got), code, output))
  if text then assert(output:find(text, 1, true), ("%s: output %q does not say %q"):format(what, output, text)) end
end

-------------------------------------------------------------------------------
-- A small history: two commits before the baseline (one changes the module
-- without a version change: not judged), then the check's commit.

local repo = scratch .. "/repo"
must("/", "mkdir -p " .. quote(repo .. "/reaper") .. " " .. quote(repo .. "/tests/reaper"))
must(repo, GIT .. " init -q .")
write(repo .. "/reaper/knobcellar.lua", module_text)
write(repo .. "/reaper/Knobcellar - Example.lua", example_text)
must(repo, GIT .. " add -A && " .. GIT .. " commit -q -m 'module'")
write(repo .. "/reaper/knobcellar.lua", module_text .. "-- before the check\n")
must(repo, GIT .. " commit -q -am 'unversioned change before the check'")
for _, name in ipairs { "module_version_check.lua", "reapack_header.lua" } do
  write(repo .. "/tests/reaper/" .. name, read(here .. name))
end
must(repo, GIT .. " add -A && " .. GIT .. " commit -q -m 'the version check'")

-- Each step changes the scratch repository; "undo" puts it back afterwards.
local UNDO_COMMIT = GIT .. " reset -q --hard HEAD~1"
local STEPS = {
  { what = "history before the baseline is not judged", code = 0 },
  { what = "a commit that changes the module but not its version",
    apply = function() write(repo .. "/reaper/knobcellar.lua", module_text .. "-- changed\n")
      must(repo, GIT .. " commit -q -am 'tweak the module'") end,
    code = 1, says = "(tweak the module) changes reaper/ but keeps version " .. version, undo = UNDO_COMMIT },
  { what = "a commit that changes only the example",
    apply = function() write(repo .. "/reaper/Knobcellar - Example.lua", example_text .. "-- changed\n")
      must(repo, GIT .. " commit -q -am 'tweak the example'") end,
    code = 1, says = "(tweak the example) changes reaper/", undo = UNDO_COMMIT },
  { what = "a new file in reaper/, not committed",
    apply = function() write(repo .. "/reaper/extra.lua", "-- extra\n") end,
    code = 1, says = "the working tree changes reaper/", undo = "rm -f reaper/extra.lua" },
  { what = "a change in the working tree",
    apply = function() write(repo .. "/reaper/knobcellar.lua", module_text .. "-- edited\n") end,
    code = 1, says = "the working tree changes reaper/ but keeps version", undo = GIT .. " checkout -q -- reaper" },
  { what = "a change with a lower version",
    apply = function() write(repo .. "/reaper/knobcellar.lua", with_version(module_text, "0.9")) end,
    code = 1, says = "keeps version 0.9", undo = GIT .. " checkout -q -- reaper" },
  { what = "@version and knobcellar.VERSION that differ",
    apply = function() write(repo .. "/reaper/knobcellar.lua",
      (module_text:gsub("\n%-%- @version [^\n]+", "\n-- @version 9.9.9", 1))) end,
    code = 1, says = "@version 9.9.9 and knobcellar.VERSION " .. version .. " differ",
    undo = GIT .. " checkout -q -- reaper" },
  { what = "a change with a higher version, committed",
    apply = function() write(repo .. "/reaper/knobcellar.lua", with_version(module_text, "9.0.1"))
      must(repo, GIT .. " commit -q -am 'module 9.0.1'") end,
    code = 0 },
  { what = "then a merge of a side branch that changed reaper/ before the baseline",
    apply = function()
      must(repo, GIT .. " checkout -q -b side HEAD~2 && printf -- '-- side\\n' >> 'reaper/Knobcellar - Example.lua' && "
        .. GIT .. " commit -q -am 'side change' && " .. GIT .. " checkout -q - && " .. GIT
        .. " merge -q --no-edit side")
    end,
    code = 1, says = "keeps version 9.0.1" },
}

for _, step in ipairs(STEPS) do
  case("history: " .. step.what, function()
    if step.apply then step.apply() end
    expect(repo, step.code, step.says, step.what)
    if step.undo then must(repo, step.undo) end
  end)
end

case("a shallow clone is skipped, and says so", function()
  must(scratch, GIT .. " clone -q --depth 1 file://" .. quote(repo) .. " shallow")
  expect(scratch .. "/shallow", 77, "shallow clone", "shallow clone")
end)

case("in CI a shallow clone fails, and says why", function()
  local code, output = check(scratch .. "/shallow", true)
  assert(code == 1, ("exit status %s, expected 1:\n%s"):format(code, output))
  assert(output:find("FAILED: in CI this check must run", 1, true) and output:find("shallow clone", 1, true),
    "the output does not say why:\n" .. output)
end)

case("no baseline yet: skipped, and says so", function()
  local fresh = scratch .. "/fresh"
  must("/", "mkdir -p " .. quote(fresh .. "/tests/reaper"))
  must(fresh, GIT .. " init -q . && printf x > x && " .. GIT .. " add x && " .. GIT .. " commit -q -m x")
  for _, name in ipairs { "module_version_check.lua", "reapack_header.lua" } do
    write(fresh .. "/tests/reaper/" .. name, read(here .. name))
  end
  expect(fresh, 77, "not committed yet", "no baseline")
end)

-------------------------------------------------------------------------------
-- This repository: a clone, with a scratch commit that changes the module.

case("this repository: a scratch commit without a version change fails", function()
  local code, output = check(root)
  if code == 77 then
    print("  (skipped here: " .. output:gsub("%s+$", "") .. ")")
    return
  end
  must(scratch, GIT .. " clone -q " .. quote(root) .. " clone")
  local clone = scratch .. "/clone"
  expect(clone, 0, "ok:", "the clone as it is")
  local path = clone .. "/reaper/knobcellar.lua"
  write(path, read(path):gsub("\nlocal knobcellar = {}\n", "\nlocal knobcellar = {} -- scratch\n", 1))
  must(clone, GIT .. " commit -q -am 'scratch: change the module, keep the version'")
  expect(clone, 1, "(scratch: change the module, keep the version) changes reaper/", "the scratch commit")
end)

cleanup()
print(("%d of %d passed"):format(ran - failures, ran))
os.exit(failures == 0)
