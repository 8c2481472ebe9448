"""Our text format, as a user would write it with numpy: savetext.py RECORDING CHANNELS TEXT"""
import sys

import numpy as np

samples = np.fromfile(sys.argv[1], dtype="<i2", offset=326).reshape(-1, int(sys.argv[2]))
np.savetxt(sys.argv[3], samples, fmt="%d\t", delimiter="")
