-- The script machine benchmark programs in Lua, kept line for line beside bench.vns.
-- Usage: lua bench.lua <name> <arg>...; prints the result and the seconds the run took.
-- Written for both Lua 5.4 and LuaJIT (Lua 5.1 syntax).

local function Fib(n)
  if n < 2 then
    return n
  end
  return Fib(n - 1) + Fib(n - 2)
end

local function Sieve(n)
  local flags = {}
  for i = 0, n do
    flags[#flags + 1] = true
  end
  local count = 0
  for i = 2, n do
    if flags[i + 1] then
      count = count + 1
      for j = i * i, n, i do
        flags[j + 1] = false
      end
    end
  end
  return count
end

local function Strings(n)
  local size = 4096
  local buckets = {}
  for i = 0, size - 1 do
    buckets[#buckets + 1] = {}
  end
  local total = 0
  for i = 0, n - 1 do
    local k = "key" .. tostring(i) .. "_" .. tostring(i % 7)
    local b = (i * 2654435761 + 7) % size
    local bucket = buckets[b + 1]
    bucket[#bucket + 1] = k
    total = total + #k
  end
  local found = 0
  for i = 0, n - 1, 3 do
    local k = "key" .. tostring(i) .. "_" .. tostring(i % 7)
    local bucket = buckets[(i * 2654435761 + 7) % size + 1]
    for j = 1, #bucket do
      if bucket[j] == k then
        found = found + 1
        break
      end
    end
  end
  return total + found
end

local function BottomUp(depth)
  if depth > 0 then
    return { kids = { BottomUp(depth - 1), BottomUp(depth - 1) } }
  end
  return { kids = {} }
end

local function Check(n)
  if #n.kids == 0 then
    return 1
  end
  return 1 + Check(n.kids[1]) + Check(n.kids[2])
end

local function TreeCheck(depth)
  return Check(BottomUp(depth))
end

-- The same driver as the host's: a stretch tree, a long-lived tree, then trees of every
-- other depth from 4 up, as many as the benchmarks game asks for.
local function Trees(n)
  local total = TreeCheck(n + 1)
  local long = BottomUp(n)
  for d = 4, n, 2 do
    local iters = 1
    for _ = 1, n - d + 4 do
      iters = iters * 2
    end
    for _ = 1, iters do
      total = total + TreeCheck(d)
    end
  end
  return total + Check(long)
end

local function Particles(n, steps)
  local ps = {}
  for i = 0, n - 1 do
    local f = i
    ps[#ps + 1] = { x = f * 0.5, y = 10 + f * 0.01, vx = 1 - f * 0.002, vy = 0 }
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
  return math.floor(sum * 1000)
end

local programs = { fib = Fib, sieve = Sieve, strings = Strings, trees = Trees, particles = Particles }
local name = arg[1]
local args = {}
for i = 2, #arg do
  args[#args + 1] = tonumber(arg[i])
end
local t = os.clock()
local r = programs[name]((table.unpack or unpack)(args))
print(r, os.clock() - t)
