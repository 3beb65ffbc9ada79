BrenmarCreatorDB = {
	["capture"] = {
		["version"] = 5,
		["addons"] = {
			["Details"] = true,
		},
		["profiles"] = {
			["Details"] = {
				["1080p"] = {
					["name"] = "Default",
					["import"] = "DET1",
					["addonVersion"] = "v11",
				},
			},
		},
		["layouts"] = {
			["1080p"] = {
				["name"] = "Main",
				["import"] = "L1",
			},
		},
		["character"] = "Ann",
		["realm"] = "Silvermoon",
		["at"] = 1709294400,
		["cooldowns"] = {
			["MAGE"] = {
				["class"] = "MAGE",
				["name"] = "Mage",
				["import"] = "M1",
				["at"] = 1709287200,
				["tree"] = 2,
			},
		},
	},
}
