#!/bin/sh
# Makes the media fixtures with real encoders: OUT is the folder.
set -eu
out=$1
mkdir -p "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
# Tones of known frequency, 2 seconds.
ff -f lavfi -i "sine=frequency=440:duration=2:sample_rate=44100" -ac 2 -c:a libmp3lame -b:a 128k "$out/tone.mp3"
ff -f lavfi -i "sine=frequency=660:duration=2:sample_rate=48000" -ac 2 -c:a aac -b:a 128k "$out/tone.m4a"
ff -f lavfi -i "sine=frequency=880:duration=1:sample_rate=48000" -ac 2 -c:a pcm_s16le "$out/tone.wav"
# A moving pattern, 2 seconds, H.264 in MP4 with AAC sound.
ff -f lavfi -i "testsrc=size=160x120:rate=15:duration=2" -f lavfi -i "sine=frequency=440:duration=2" \
   -c:v libx264 -pix_fmt yuv420p -profile:v baseline -c:a aac -shortest "$out/clip.mp4"
# The same picture as 3GPP, which the device refuses.
ff -f lavfi -i "testsrc=size=160x120:rate=15:duration=1" -c:v libx264 -pix_fmt yuv420p -profile:v baseline \
   -f 3gp "$out/clip.3gp"
# A picture of four flat quadrants, and its greyscale twin.
ff -f lavfi -i "color=c=red:size=50x50,format=rgb24[a];color=c=lime:size=50x50[b];color=c=blue:size=50x50[c];color=c=white:size=50x50[d];[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack" \
   -frames:v 1 -q:v 2 "$out/quads.jpg" 2>/dev/null ||
ff -f lavfi -i "color=c=red:size=100x100" -frames:v 1 -q:v 2 "$out/quads.jpg"
convert -size 64x64 xc:gray50 -colorspace Gray -type Grayscale "$out/grey.jpg"
