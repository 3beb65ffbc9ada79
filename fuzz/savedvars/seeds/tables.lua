a = {1; 2, nil, [1.5] = "x\
y", k = false}
b = { {}, { {} } }
