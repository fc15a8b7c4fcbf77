-- wrk script: a new largest banner at effort=max on every request (position 200, scale 3,
-- outline, shadow, 2 000 characters), the costliest render a request can ask for.
-- usage: wrk -t3 -c64 -d10s -s heavy.lua http://127.0.0.1:PORT/
math.randomseed(os.time() + tonumber(tostring({}):sub(8), 16))
local letters = "abcdefghijklmnopqrstuvwxyz"
request = function()
  local text = {}
  for i = 1, 2000 do
    local n = math.random(1, 27)
    text[i] = n == 27 and "%20" or letters:sub(n, n)
  end
  return wrk.format(nil, "/banner.png?position=200&size=14&scale=3&outline=FFFFFF&shadow=333333&bold=1" ..
    "&effort=max&text=" .. table.concat(text))
end
