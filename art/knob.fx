# Knob cap seen from above, as grey levels: a spun (concentric-brushed) top,
# a bevelled edge and a knurled rim, lit from the top left. u is the canvas,
# v a 1-pixel-high strip of noise read by radius for the spun rings.
# Alpha is cut afterwards from the same radius. Lines starting with # are
# dropped by make-images before the expression reaches -fx.
px = (i + 0.5) / w * 2 - 1;
py = (j + 0.5) / h * 2 - 1;
rr = hypot(px, py);
aa = atan2(py, px);
lit = -(px * 0.55 + py * 0.83) / max(rr, 0.0001);
rings = v.p{min(rr, 1) * (v.w - 1), 0} - 0.5;
spun = 0.165 + 0.085 * pow(abs(cos(aa + 0.97)), 8) + 0.025 * pow(abs(cos(aa + 0.97)), 2) + 0.05 * rings - 0.02 * rr;
bevel = 0.20 + 0.16 * lit;
ribs = cos(44 * aa);
knurl = 0.115 + 0.05 * ribs * (0.6 + 0.4 * lit) + 0.045 * lit + 0.02 * sin(44 * aa) * lit;
rim = knurl * (1 - 0.55 * pow(max(0, (rr - 0.93) / 0.07), 2));
rr < 0.745 ? spun : (rr < 0.80 ? (rr < 0.772 ? bevel : bevel * 0.55 + 0.04) : rim)
