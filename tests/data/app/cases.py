"""An application using the data services (compression, crypto, secure
storage) through its imports."""
from zavharness import Case, image

CASES = [
    Case("uses_the_data_services", files={"dataapp.zav": image("dataapp")},
         expect=["data: all passed"], absent=["FAIL"], left={"appdata.kqx": None}),
]
