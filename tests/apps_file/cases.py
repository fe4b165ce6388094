"""Applications using the file API through their imports, run in a data
folder laid out as on the device (app/native = rom://, data = ram://,
shared = rst://). No umask, so that the creation modes the runtime asks for
are what the files get."""
from zavharness import DEVICE_FOLDERS, Case, Left, data, image

# Files laid out before every run.
LAYOUT = dict(DEVICE_FOLDERS, **{
    "app/native/hello.txt": data(b"rom hello\n"),
    "app/native/save.dat": data(b"0123456789"),
    "app/native/both.txt": data(b"rom"),
    "app/native/B.txt": data(b"B"),
    "app/native/levels/1.dat": data(b"L1"),
    "data/both.txt": data(b"ram"),
})


def layout(app, **more):
    files = dict(LAYOUT, **{"app/native/%s.zav" % app: image(app)})
    files.update(more)
    return files


CASES = [
    Case("drives", umask=0,
         files=layout("file_drives", **{
             # Extra drives: a complete pair, one whose folder is missing, then an
             # ID without a prefix, which ends the reading (the fourth is never read).
             # Drive names are quoted: an unquoted "//" starts a comment.
             "app/native/app.icf": data(b'[ZAV]\nFileExtraDrive0ID="extra://"\nFileExtraDrive0Prefix=extra\n'
                                        b'FileExtraDrive1ID="gone://"\nFileExtraDrive1Prefix=nothere\n'
                                        b'FileExtraDrive2ID="half://"\n'
                                        b'FileExtraDrive3ID="late://"\nFileExtraDrive3Prefix=extra\n'),
             "extra/.keep": data(b"")}),
         expect=["files: done 0 failed"], absent=["FAIL"],
         left={"app/native/save.dat": b"0123456789",
               "data/save.dat": Left(b"0123ab6789", mode=0o600),
               "data/levels/1.dat": b"L1+",
               "data/hello.txt": b"rom hello\n",
               "shared/shared.txt": Left(b"s", mode=0o666),
               "data/r2.txt": Left(b"o", mode=0o600),
               "extra/e.txt": b"e",
               "data/keep": Left(is_folder=True, mode=0o770)}),
    Case("userfs", umask=0, files=layout("file_userfs"),
         expect=["userfs: done 0 failed"], absent=["FAIL"],
         left={"data/new.txt": b""}),
]
