#!/usr/bin/python3
"""solve_field_side_by_side.py - vesquin-solve-field and astrometry.net's solve-field, called the same way.

    /usr/bin/python3 bench/solve_field_side_by_side.py --exe BUILD/app/solve_field/vesquin-solve-field \
        --cat CATALOGUE --set ../shared/real [--modes hinted,blind] [--only a,b] [--cpulimit 120]

Both programs run through ../shared/tools/peer_solve.sh (its --solve-field option names the program), so they get
the same command line (--no-plots --overwrite --no-verify --crpix-center --cpulimit, and for hinted runs the scale
range 1.07 x the reference scale +-10 %); vesquin-solve-field also gets --catalogue. Each result is the .wcs the
program wrote, compared with the frame's reference over an 11 x 11 grid (good within 2 px). Prints one CSV row per
frame and mode (CPU seconds of the process and its children, wall seconds, distance in px), then per mode the solved
counts and the median and geometric-mean CPU ratio solve-field / vesquin-solve-field over frames both solved.
"""
import argparse, csv, math, os, statistics, sys, tempfile
import warnings
warnings.filterwarnings('ignore')
TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'shared', 'tools')
sys.path.insert(0, TOOLS)
from side_by_side import timed, wcs_px  # noqa: E402
from astropy.io import fits  # noqa: E402
from astropy.wcs import WCS  # noqa: E402


def run(peer, program, extra, scale, cpulimit, img, ref, w, h):
    with tempfile.TemporaryDirectory() as d:
        wout = os.path.join(d, 'out.wcs')
        cmd = [peer, '--cpulimit', str(cpulimit), '--solve-field', program, '--wcs-out', wout]
        if scale:
            cmd += ['--scale', '%.6f' % scale]
        if extra:
            cmd += ['--extra', extra]
        out, _, wall, cpu = timed(cmd + [img], cpulimit * 3 + 60)
        ok = 'ok=1' in out and os.path.exists(wout)
        return ok, (wcs_px(wout, ref, w, h) if ok else float('nan')), cpu, wall


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--exe', required=True); ap.add_argument('--cat', required=True); ap.add_argument('--set', required=True)
    ap.add_argument('--modes', default='hinted,blind'); ap.add_argument('--only')
    ap.add_argument('--cpulimit', type=int, default=120)
    ap.add_argument('--peer', default=os.path.join(TOOLS, 'peer_solve.sh'))
    a = ap.parse_args()
    rows = list(csv.DictReader(open(os.path.join(a.set, 'manifest.csv'))))
    if a.only:
        keep = set(a.only.split(',')); rows = [r for r in rows if r['name'] in keep]
    results = []
    print('name,mode,v_ok,v_px,v_cpu,v_wall,p_ok,p_px,p_cpu,p_wall', flush=True)
    for r in rows:
        name = r['name']; img = os.path.join(a.set, name + '.fits')
        ref = WCS(fits.getheader(os.path.join(a.set, name + '.wcs')))
        w, h = int(r['width']), int(r['height'])
        for mode in a.modes.split(','):
            scale = float(r['scale_arcsec_px']) * 1.07 if mode == 'hinted' else None
            v = run(a.peer, os.path.abspath(a.exe), '--catalogue ' + os.path.abspath(a.cat), scale, a.cpulimit, img,
                    ref, w, h)
            p = run(a.peer, 'solve-field', '', scale, a.cpulimit, img, ref, w, h)
            row = (name, mode, int(v[0]), v[1], v[2], v[3], int(p[0]), p[1], p[2], p[3])
            results.append(row)
            print('%s,%s,%d,%.3f,%.3f,%.3f,%d,%.3f,%.3f,%.3f' % row, flush=True)
    for mode in a.modes.split(','):
        rs = [x for x in results if x[1] == mode]
        vg = sum(1 for x in rs if x[2] and x[3] <= 2); pg = sum(1 for x in rs if x[6] and x[7] <= 2)
        ratios = [x[8] / x[4] for x in rs if x[2] and x[6] and x[4] > 0]
        gm = math.exp(statistics.mean(math.log(q) for q in ratios)) if ratios else float('nan')
        md = statistics.median(ratios) if ratios else float('nan')
        print('mode=%s n=%d vesquin_solve_field_solved=%d good_2px=%d solve_field_solved=%d good_2px=%d '
              'cpu_ratio_median=%.1f cpu_ratio_geomean=%.1f' % (mode, len(rs), sum(x[2] for x in rs), vg,
                                                                 sum(x[6] for x in rs), pg, md, gm), flush=True)


if __name__ == '__main__':
    main()
