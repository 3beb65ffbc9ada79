BrenmarUIDB = {
	["capture"] = {
		["version"] = 3,
		["screenHeight"] = 1440,
		["addons"] = {
			["Details"] = true,
			["Bagnon"] = true,
		},
		["profiles"] = {
			["Details"] = {
				["name"] = "Default",
				["import"] = "DET1",
			},
			["Bagnon"] = {
				["name"] = "Mine",
				["import"] = "BAG1",
			},
		},
		["editMode"] = {
			["name"] = "Main",
			["import"] = "EDIT1",
		},
		["character"] = "Tom",
		["realm"] = "Ravenholdt",
		["at"] = 1709294400,
	},
}
