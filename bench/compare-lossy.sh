#!/usr/bin/env bash
# The lossy mode against gifsicle's, at equal measured quality, in the same
# run: gifsicle -O3 --lossy=20/40/80/200 and zopra-cli optimize --lossy E
# over a sweep of E, on video-like GIFs that the script makes itself:
#   - FFmpeg palettegen + paletteuse of testsrc2 (sierra and bayer
#     dithering) and of a mandelbrot zoom (sierra);
#   - real camera footage: vtest.avi (a fixed camera over a street, sierra
#     and bayer) and cup.mp4 (hand-held, sierra), the sample videos of
#     Debian's opencv-doc package, which the script installs with apt-get
#     when they are missing (as root, or through sudo);
#   - an animated film clip (Megamind.avi, from the same package, bayer);
#   - ImageMagick: frames of vtest.avi through convert -layers optimize;
#   - gifsicle: the mandelbrot clip reduced to 64 colours with gifsicle's
#     own dithering.
# Quality is measured on the pictures as they play (zopra_lossy_quality):
# PSNR (RGB) of the mean squared error, mean SSIM of the luma, and the
# largest error of a channel. For each gifsicle level, Zopra's bytes at
# that level's quality (SSIM-Y at least as high, PSNR no lower), found by
# log-linear interpolation along Zopra's sweep, as a ratio of gifsicle's
# bytes, per file and as a geometric mean; and the time of both (best of
# REPEAT runs, Zopra's interpolated along the sweep like its bytes).
#   bench/compare-lossy.sh [BUILD_DIR]   (default build/release)
#   REPEAT=2                             runs timed per point
#   SWEEP="2 4 ..."                      the values of E
#   KEEP=DIR                             keep the files made and measured
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cli="$(pwd)/$build/cli/zopra-cli"
quality="$(pwd)/$build/bench/zopra_lossy_quality"
[ -x "$cli" ] || { echo "no $cli: build zopra-cli first" >&2; exit 2; }
[ -x "$quality" ] || { echo "no $quality: build zopra_lossy_quality first" >&2; exit 2; }
for tool in gifsicle ffmpeg convert; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 2; }
done
data=/usr/share/doc/opencv-doc/examples/data
html=/usr/share/doc/opencv-doc/opencv4/html
if [ ! -f "$data/vtest.avi" ]; then
  echo "installing Debian's opencv-doc for its sample videos (real camera footage)" >&2
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends opencv-doc >&2
fi
[ -f "$data/vtest.avi" ] || { echo "no sample videos in $data" >&2; exit 2; }

if [ -n "${KEEP:-}" ]; then
  mkdir -p "$KEEP"
  work=$KEEP
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/in"
in=$work/in
ff() { ffmpeg -nostdin -v error "$@" </dev/null; }
pal() { echo "split[a][b];[a]palettegen[p];[b][p]paletteuse=dither=$1"; }
ff -t 2 -f lavfi -i testsrc2=size=320x180:rate=12 -vf "$(pal sierra2_4a)" -y "$in/testsrc2-sierra.gif"
ff -t 2 -f lavfi -i testsrc2=size=320x180:rate=12 -vf "$(pal bayer)" -y "$in/testsrc2-bayer.gif"
ff -t 2 -f lavfi -i mandelbrot=size=240x180:rate=12 -vf "$(pal sierra2_4a)" -y "$in/mandelbrot-sierra.gif"
ff -ss 5 -t 3 -i "$data/vtest.avi" -vf "scale=384:288,$(pal sierra2_4a)" -y "$in/camera-street-sierra.gif"
ff -ss 5 -t 3 -i "$data/vtest.avi" -vf "scale=384:288,$(pal bayer)" -y "$in/camera-street-bayer.gif"
zcat "$html/cup.mp4.gz" > "$work/cup.mp4"
ff -ss 1 -t 3 -i "$work/cup.mp4" -vf "fps=10,scale=320:240,$(pal sierra2_4a)" -y "$in/camera-handheld-sierra.gif"
ff -ss 2 -t 2 -i "$data/Megamind.avi" -vf "fps=12,scale=360:264,$(pal bayer:bayer_scale=2)" -y "$in/film-bayer.gif"
mkdir -p "$work/frames"
ff -ss 20 -t 2 -i "$data/vtest.avi" -vf "fps=8,scale=320:240" "$work/frames/%02d.png"
convert -delay 12 -loop 0 "$work"/frames/*.png -layers optimize "$in/imagemagick-street.gif"
ff -t 2 -f lavfi -i mandelbrot=size=240x180:rate=12 -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse=dither=none" -y "$work/mandel-plain.gif"
gifsicle --colors 64 --dither -O2 "$work/mandel-plain.gif" -o "$in/gifsicle-mandelbrot.gif"

echo "gifsicle: $(gifsicle --version | head -1)"
SWEEP=${SWEEP:-"2 4 6 8 10 12 14 16 20 24 28 32 40 48 56 64"} REPEAT=${REPEAT:-2} \
  /usr/bin/python3 - "$cli" "$quality" "$work" <<'PY'
import math, os, shutil, subprocess, sys, time
cli, quality, work = sys.argv[1:4]
sweep = [int(e) for e in os.environ["SWEEP"].split()]
repeat = max(1, int(os.environ["REPEAT"]))
levels = [20, 40, 80, 200]
files = sorted(os.listdir(os.path.join(work, "in")))

def best_time(cmd, prepare=None):
    best = None
    for _ in range(repeat):
        if prepare: prepare()
        t0 = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t = time.perf_counter() - t0
        best = t if best is None or t < best else best
    return best

def measure(orig, out):
    r = subprocess.run([quality, orig, out], capture_output=True, text=True, check=True).stdout.split()
    return {"psnr": float(r[0]), "ssim": float(r[1]), "chan": int(r[2]), "dist": float(r[3])}

rows = {}
for name in files:
    orig = os.path.join(work, "in", name)
    size = os.path.getsize(orig)
    g = {}
    for level in levels:
        out = os.path.join(work, "g%d-%s" % (level, name))
        t = best_time(["gifsicle", "-O3", "--lossy=%d" % level, orig, "-o", out])
        q = measure(orig, out)
        g[level] = dict(q, bytes=os.path.getsize(out), time=t)
    z = []
    for e in sweep:
        outdir = os.path.join(work, "z%d" % e)
        def clear():
            shutil.rmtree(outdir, ignore_errors=True)
            os.makedirs(outdir)
        t = best_time([cli, "optimize", "-j1", "--lossy", str(e), "--out", outdir, orig], clear)
        out = os.path.join(outdir, name)
        if not os.path.exists(out):  # nothing smaller: the original is kept
            out = orig
        q = measure(orig, out)
        z.append(dict(q, e=e, bytes=os.path.getsize(out), time=t))
    rows[name] = (size, g, z)

def interpolate(z, ssim, psnr):
    """Zopra's bytes and time where its quality falls to (ssim, psnr): the
    first E at which one of the two would fall below, interpolated on
    log bytes between that point and the one before. None when even the
    smallest E is below."""
    ok = lambda p: p["ssim"] >= ssim and p["psnr"] >= psnr
    if not ok(z[0]):
        return None
    k = 0
    while k + 1 < len(z) and ok(z[k + 1]):
        k += 1
    a = z[k]
    if k + 1 == len(z):
        return a["bytes"], a["time"], a["e"], a["dist"]
    b = z[k + 1]
    # How far towards b both metrics stay at or above the targets.
    t = 1.0
    for key, target in (("ssim", ssim), ("psnr", psnr)):
        if b[key] < target and a[key] != b[key]:
            t = min(t, (a[key] - target) / (a[key] - b[key]))
    t = max(0.0, min(1.0, t))
    bytes_ = math.exp(math.log(a["bytes"]) + t * (math.log(b["bytes"]) - math.log(a["bytes"])))
    return bytes_, a["time"] + t * (b["time"] - a["time"]), a["e"] + t * (b["e"] - a["e"]), max(a["dist"], b["dist"])

print("%d files, sweep E = %s, best of %d runs" % (len(files), " ".join(map(str, sweep)), repeat))
print()
width = max(len(n) for n in files)
print("%-*s %9s %6s  %s" % (width, "file", "bytes", "", "  ".join("--lossy=%-3d SSIM-Y  PSNR  max  zopra/gif   E" % l for l in levels)))
ratios = {l: [] for l in levels}
times = {l: [0.0, 0.0] for l in levels}
within = True
for name in files:
    size, g, z = rows[name]
    cells = []
    for l in levels:
        q = g[l]
        hit = interpolate(z, q["ssim"], q["psnr"])
        if hit is None:
            ratio, e = float("nan"), float("nan")
        else:
            ratio, e = hit[0] / q["bytes"], hit[2]
            times[l][0] += q["time"]
            times[l][1] += hit[1]
        ratios[l].append(ratio)
        cells.append("%11d %6.4f %5.2f %4d %9.3f %5.1f" % (q["bytes"], q["ssim"], q["psnr"], q["chan"], ratio, e))
    print("%-*s %9d %6s  %s" % (width, name, size, "", "  ".join(cells)))
    for p in z:
        if p["dist"] > p["e"] + 1e-9:
            within = False
            print("  E=%d: a pixel moved by %.2f" % (p["e"], p["dist"]))
print()
print("Zopra's sweep (E: bytes, SSIM-Y, PSNR, largest RGB distance), per file:")
for name in files:
    print("  %s: %s" % (name, "; ".join("%d: %d %.4f %.2f %.1f" % (p["e"], p["bytes"], p["ssim"], p["psnr"], p["dist"]) for p in rows[name][2])))
print()
results = {}
for l in levels:
    v = [r for r in ratios[l] if r == r]
    gm = math.exp(sum(map(math.log, v)) / len(v)) if v else float("nan")
    worst = max(v) if v else float("nan")
    tr = times[l][1] / times[l][0] if times[l][0] else float("nan")
    results[l] = (gm, worst, tr, len(v))
    print("at --lossy=%-3d quality: zopra/gifsicle bytes geometric mean %.3f, worst file %.3f (%d of %d files reached), time %.2fs vs %.2fs (%.2f)"
          % (l, gm, worst, len(v), len(files), times[l][1], times[l][0], tr))
verdict = lambda ok: "met" if ok else "missed"
gm80, worst80, tr80, n80 = results[80]
gm20, _, _, n20 = results[20]
print("goal: at --lossy=80's quality, geometric mean <= 0.80: %s; no file above 1.05: %s; time <= gifsicle's: %s"
      % (verdict(gm80 <= 0.80 and n80 == len(files)), verdict(worst80 <= 1.05 and n80 == len(files)), verdict(tr80 <= 1.0)))
print("goal: at --lossy=20's quality, geometric mean <= 0.90: %s" % verdict(gm20 <= 0.90 and n20 == len(files)))
print("goal: every played pixel within E (every point of the sweep): %s" % verdict(within))
PY
