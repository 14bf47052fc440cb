#!/usr/bin/env python3
"""Recomputes the water coefficient arrays of prop_fixture.h.

The saturation-line correlations take their coefficients from the substance
database. The tests need a realistic water record, so this script fits the
polynomials to the IAPWS auxiliary equations for the saturation line
(Wagner and Pruss, J. Phys. Chem. Ref. Data 22 (1993) 783): vapour pressure,
saturated-liquid enthalpy and saturated-vapour density (Z_s is the density of the saturated vapour over
that of an ideal gas at the same pressure and temperature). Pure Python, least
squares by modified Gram-Schmidt.
"""
import math

TC, PC, RHOC = 647.096, 22.064e6, 322.0
MW, R = 0.018015, 8.3144


def psat(T):
    t = 1 - T / TC
    a = [-7.85951783, 1.84408259, -11.7866497, 22.6807411, -15.9618719, 1.80122502]
    e = [1, 1.5, 3, 3.5, 4, 7.5]
    return PC * math.exp(TC / T * sum(ai * t ** ei for ai, ei in zip(a, e)))


def dpsat(T, h=1e-4):
    return (psat(T + h) - psat(T - h)) / (2 * h)


def rho_liq(T):
    t = 1 - T / TC
    b = [1.99274064, 1.09965342, -0.510839303, -1.75493479, -45.5170352, -6.74694450e5]
    e = [1 / 3, 2 / 3, 5 / 3, 16 / 3, 43 / 3, 110 / 3]
    return RHOC * (1 + sum(bi * t ** ei for bi, ei in zip(b, e)))


def rho_vap(T):
    t = 1 - T / TC
    c = [-2.03150240, -2.68302940, -5.38626492, -17.2991605, -44.7586581, -63.9201063]
    e = [2 / 6, 4 / 6, 8 / 6, 18 / 6, 37 / 6, 71 / 6]
    return RHOC * math.exp(sum(ci * t ** ei for ci, ei in zip(c, e)))


def h_liq(T):
    th = T / TC
    d = [-5.65134998e-8, 2690.66631, 127.287297, -135.003439, 0.981825814]
    alpha = 1000 * (-1135.905627715 + d[0] * th ** -19 + d[1] * th + d[2] * th ** 4.5
                     + d[3] * th ** 5 + d[4] * th ** 54.5)
    return alpha + T / rho_liq(T) * dpsat(T)


def lstsq(xs, ys, deg):
    cols = [[x ** k for x in xs] for k in range(deg + 1)]
    n = len(cols)
    q, r = [], [[0.0] * n for _ in range(n)]
    for j in range(n):
        v = cols[j][:]
        for i in range(j):
            r[i][j] = sum(a * b for a, b in zip(q[i], v))
            v = [a - r[i][j] * b for a, b in zip(v, q[i])]
        r[j][j] = math.sqrt(sum(a * a for a in v))
        q.append([a / r[j][j] for a in v])
    qty = [sum(a * b for a, b in zip(qi, ys)) for qi in q]
    c = [0.0] * n
    for i in reversed(range(n)):
        c[i] = (qty[i] - sum(r[i][k] * c[k] for k in range(i + 1, n))) / r[i][i]
    return c


Ts = [273.16 + i * (640.0 - 273.16) / 400 for i in range(401)]
tau7 = [(1 - T / TC) ** (1 / 7) for T in Ts]
ps = lstsq([T / TC for T in Ts], [math.log(psat(T)) for T in Ts], 6)
hi = lstsq(tau7, [h_liq(T) for T in Ts], 6)
zs = lstsq(tau7, [rho_vap(T) * R * T / (psat(T) * MW) - 1 for T in Ts], 6)
for name, c in (("kPs", ps), ("kHi", hi), ("kZs", zs)):
    print("constexpr double %s[7] = {%s};" % (name, ", ".join("%.17g" % v for v in c)))
