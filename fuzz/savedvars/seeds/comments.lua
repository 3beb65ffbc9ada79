-- header
x = "\065\t\n" --[ not long
