-- The script machine benchmark programs in Lua, beside bench.vns: the same algorithms,
-- written the way Lua is best written (globals read through locals, tables filled by index
-- rather than by a length operator per append, one table per tree node).
-- Usage: lua bench.lua <name> <arg>...; prints the result, the seconds the run took
-- (os.clock) and the peak resident KiB above the process's size before the run (Linux's
-- VmHWM and VmRSS: the process reads its own, as the host's child does).
-- Written for both Lua 5.4 and LuaJIT (Lua 5.1 syntax).

local floor = math.floor
local collectgarbage = collectgarbage

local function Fib(n)
  if n < 2 then
    return n
  end
  return Fib(n - 1) + Fib(n - 2)
end

local function Sieve(n)
  local flags = {}
  for i = 1, n + 1 do
    flags[i] = true
  end
  local count = 0
  for i = 2, n do
    if flags[i + 1] then
      count = count + 1
      for j = i * i + 1, n + 1, i do
        flags[j] = false
      end
    end
  end
  return count
end

local function StringsBuckets(size)
  local buckets = {}
  for i = 1, size do
    buckets[i] = {}
  end
  return buckets
end

-- Adds the keys from .. to-1 to the buckets and finds every third key of the range again.
local function StringsRange(buckets, from, to)
  local size = #buckets
  local total = 0
  for i = from, to - 1 do
    local k = "key" .. i .. "_" .. i % 7
    local bucket = buckets[(i * 2654435761 + 7) % size + 1]
    bucket[#bucket + 1] = k
    total = total + #k
  end
  return total
end

local function StringsFind(buckets, from, to)
  local size = #buckets
  local found = 0
  for i = from + (3 - from % 3) % 3, to - 1, 3 do
    local k = "key" .. i .. "_" .. i % 7
    local bucket = buckets[(i * 2654435761 + 7) % size + 1]
    for j = 1, #bucket do
      if bucket[j] == k then
        found = found + 1
        break
      end
    end
  end
  return found
end

local function Strings(n)
  local buckets = StringsBuckets(4096)
  local total = StringsRange(buckets, 0, n)
  return total + StringsFind(buckets, 0, n)
end

local function BottomUp(depth)
  if depth > 0 then
    depth = depth - 1
    return { BottomUp(depth), BottomUp(depth) }
  end
  return {}
end

local function Check(tree)
  local l = tree[1]
  if l then
    return 1 + Check(l) + Check(tree[2])
  end
  return 1
end

local function TreeCheck(depth)
  return Check(BottomUp(depth))
end

-- The trees of every other depth from 4 up, as many as the benchmarks game asks for, as
-- a list of {depth, count} runs.
local function TreeWork(n)
  local work = {}
  for d = 4, n, 2 do
    work[#work + 1] = { d, 2 ^ (n - d + 4) }
  end
  return work
end

-- A stretch tree, a long-lived tree, then the work list.
local function Trees(n)
  local total = TreeCheck(n + 1)
  local long = BottomUp(n)
  local work = TreeWork(n)
  for w = 1, #work do
    local d = work[w][1]
    for _ = 1, work[w][2] do
      total = total + TreeCheck(d)
    end
  end
  return total + Check(long)
end

local function Particles(n, steps)
  local ps = {}
  for i = 1, n do
    local f = i - 1
    ps[i] = { x = f * 0.5, y = 10 + f * 0.01, vx = 1 - f * 0.002, vy = 0 }
  end
  local gx, gy = 0, -9.8
  local dt = 0.01
  for _ = 1, steps do
    for i = 1, n do
      local p = ps[i]
      p.vx = p.vx + gx * dt
      p.vy = p.vy + gy * dt
      p.x = p.x + p.vx * dt
      p.y = p.y + p.vy * dt
      if p.y < 0 then
        p.y = -p.y
        p.vy = -p.vy * 0.9
      end
    end
  end
  local sum = 0.0
  for i = 1, n do
    sum = sum + ps[i].y
  end
  return floor(sum * 1000)
end

-- Frame-shaped forms: the work split over `frames` calls with a collector step between
-- them, as a game's runtime runs scripts once a frame; the state that lives from frame to
-- frame (the buckets, the long-lived tree) is held by the driver.
local function StringsFrames(n, frames)
  local buckets = StringsBuckets(4096)
  local total = 0
  for f = 0, frames - 1 do
    local from, to = floor(f * n / frames), floor((f + 1) * n / frames)
    total = total + StringsRange(buckets, from, to) + StringsFind(buckets, from, to)
    collectgarbage("step")
  end
  return total
end

-- The frames split the work list by nodes made, not by trees: frame f runs the trees
-- whose first node falls in its share, so a frame holds at most one large tree.
local function TreesFrames(n, frames)
  local total = TreeCheck(n + 1)
  local long = BottomUp(n)
  collectgarbage("step")
  local work = TreeWork(n)
  local nodes = 0
  for w = 1, #work do
    nodes = nodes + work[w][2] * (2 ^ (work[w][1] + 1) - 1)
  end
  local w, left, start = 1, work[1][2], 0
  for f = 0, frames - 1 do
    while w <= #work and start * frames < (f + 1) * nodes do
      local d = work[w][1]
      total = total + TreeCheck(d)
      start = start + 2 ^ (d + 1) - 1
      left = left - 1
      if left == 0 then
        w = w + 1
        left = work[w] and work[w][2] or 0
      end
    end
    collectgarbage("step")
  end
  return total + Check(long)
end

-- A /proc/self/status figure in KiB.
local function Status(key)
  local f = io.open("/proc/self/status")
  if not f then
    return 0
  end
  local text = f:read("*a")
  f:close()
  return tonumber(text:match(key .. ":%s*(%d+)")) or 0
end

local programs = {
  fib = Fib,
  sieve = Sieve,
  strings = Strings,
  trees = Trees,
  particles = Particles,
  strings_frames = StringsFrames,
  trees_frames = TreesFrames,
}
local name = arg[1]
local args = {}
for i = 2, #arg do
  args[#args + 1] = tonumber(arg[i])
end
local base = Status("VmRSS")
local t = os.clock()
local r = programs[name]((table.unpack or unpack)(args))
local secs = os.clock() - t
print(r, secs, Status("VmHWM") - base)
