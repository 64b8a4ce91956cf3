-- The example host's main script. It includes a helper script, calls a C
-- function the host registers (HostScale), reads a constant table the host
-- publishes (Rarity) and returns typed results.
Include("scripts\\shapes.lua")

function Describe(width, height)
    local area = Area(width, height)   -- defined in shapes.lua
    local scaled = HostScale(area)     -- defined by the host
    return scaled + Rarity.RARE, Label(width, height), area > 10
end

function Inventory()
    return {
        name = "satchel",
        slots = 12,
        open = true,
        items = { "rope", "lamp", { kind = "coin", count = 30 } },
    }
end

function Summary(inventory)
    local coins = inventory.items[3]
    return inventory.name .. " with " .. #inventory.items .. " items, " .. coins.count .. " " .. coins.kind .. "s"
end
