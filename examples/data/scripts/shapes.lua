-- Helpers included by main.lua; they live in this script's own environment.
function Area(width, height)
    return width * height
end

function Label(width, height)
    return "rectangle " .. width .. "x" .. height
end
