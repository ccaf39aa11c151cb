#include "colour/model_fit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "colour/patch_print.h"

namespace inkdot::colour {
namespace {

using Vector = std::vector<double>;
using Residuals = std::function<void(const Vector& parameters, Vector& residuals)>;

double squares(const Vector& r) {
    double s = 0;
    for (double v : r) s += v * v;
    return s;
}

// Solves a x = b for a small dense symmetric positive matrix (n x n, row
// by row) by elimination with partial pivoting; false when it is singular.
bool solve(Vector a, Vector b, size_t n, Vector& x) {
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        for (size_t row = col + 1; row < n; ++row)
            if (std::abs(a[row * n + col]) > std::abs(a[pivot * n + col])) pivot = row;
        if (!(std::abs(a[pivot * n + col]) > 1e-300)) return false;
        if (pivot != col) {
            for (size_t k = 0; k < n; ++k) std::swap(a[col * n + k], a[pivot * n + k]);
            std::swap(b[col], b[pivot]);
        }
        for (size_t row = col + 1; row < n; ++row) {
            const double f = a[row * n + col] / a[col * n + col];
            if (f == 0) continue;
            for (size_t k = col; k < n; ++k) a[row * n + k] -= f * a[col * n + k];
            b[row] -= f * b[col];
        }
    }
    x.assign(n, 0);
    for (size_t i = n; i-- > 0;) {
        double s = b[i];
        for (size_t k = i + 1; k < n; ++k) s -= a[i * n + k] * x[k];
        x[i] = s / a[i * n + i];
    }
    return true;
}

// Levenberg-Marquardt on parameters kept inside [lo, hi]: each step is
// the damped Gauss-Newton step, clipped to the bounds, taken when it
// lowers the sum of squares. Derivatives are forward differences that
// step inward at an upper bound. Returns the iterations taken.
int minimise(Vector& p, const Vector& lo, const Vector& hi, const Residuals& residuals,
             int maxIterations) {
    const size_t n = p.size();
    Vector r, trial, rt, column;
    residuals(p, r);
    const size_t m = r.size();
    double cost = squares(r), lambda = 1e-3;
    Vector jac(m * n), a(n * n), g(n), step;
    int iteration = 0;
    for (; iteration < maxIterations; ++iteration) {
        for (size_t j = 0; j < n; ++j) {
            // Little CMS evaluates its pipelines in single precision, so
            // the step is far above that noise.
            double h = 1e-4 * std::max(1.0, std::abs(p[j]));
            if (p[j] + h > hi[j]) h = -h;
            trial = p;
            trial[j] += h;
            residuals(trial, column);
            for (size_t i = 0; i < m; ++i) jac[i * n + j] = (column[i] - r[i]) / h;
        }
        std::fill(a.begin(), a.end(), 0.0);
        std::fill(g.begin(), g.end(), 0.0);
        for (size_t i = 0; i < m; ++i) {
            const double* row = &jac[i * n];
            for (size_t j = 0; j < n; ++j) {
                g[j] += row[j] * r[i];
                for (size_t k = j; k < n; ++k) a[j * n + k] += row[j] * row[k];
            }
        }
        for (size_t j = 0; j < n; ++j)
            for (size_t k = 0; k < j; ++k) a[j * n + k] = a[k * n + j];
        // A parameter at a bound that the slope pushes further out stays
        // there this iteration, so the others' step is not spoilt by
        // clipping it.
        std::vector<bool> held(n);
        for (size_t j = 0; j < n; ++j)
            held[j] = (p[j] <= lo[j] && g[j] > 0) || (p[j] >= hi[j] && g[j] < 0);
        bool better = false;
        double newCost = cost;
        // The system in parameters scaled to equal slopes (the diagonal
        // of J^T J made 1), which keeps it well conditioned when the
        // parameters' effects differ by orders of magnitude.
        Vector scale(n);
        for (size_t j = 0; j < n; ++j) scale[j] = 1.0 / std::sqrt(std::max(a[j * n + j], 1e-18));
        for (int attempt = 0; attempt < 12 && !better; ++attempt) {
            Vector damped(n * n), minusG(n);
            for (size_t j = 0; j < n; ++j) {
                for (size_t k = 0; k < n; ++k)
                    damped[j * n + k] = held[j] || held[k] ? 0 : a[j * n + k] * scale[j] * scale[k];
                damped[j * n + j] = held[j] ? 1 : damped[j * n + j] * (1 + lambda);
                minusG[j] = held[j] ? 0 : -g[j] * scale[j];
            }
            if (solve(damped, minusG, n, step)) {
                trial = p;
                for (size_t j = 0; j < n; ++j)
                    trial[j] = std::clamp(trial[j] + step[j] * scale[j], lo[j], hi[j]);
                residuals(trial, rt);
                newCost = squares(rt);
                better = std::isfinite(newCost) && newCost < cost;
            }
            if (better) {
                lambda = std::max(lambda / 3.0, 1e-9);
            } else {
                lambda *= 4.0;
            }
        }
        if (!better) break;
        const double gain = cost - newCost;
        p = trial, r = rt, cost = newCost;
        if (gain < 1e-10 * cost + 1e-14) break;
    }
    return iteration;
}

// The parameters of a model: the optical density of each dark ink's film
// in red, green and blue (the film passes e^-density), then the dye load
// of light cyan and light magenta, then the covers of the fitted dots.
constexpr InkId kDark[] = {InkId::Cyan, InkId::Magenta, InkId::Yellow, InkId::Black};
constexpr InkId kLight[][2] = {{InkId::LightCyan, InkId::Cyan},
                               {InkId::LightMagenta, InkId::Magenta}};
constexpr size_t kLoads = 12, kCovers = 14;
constexpr double kMostDensity = 9.0;  // a film passing 0.01 % of the light

double channel(const Linear& v, int c) {
    return c == 0 ? v.r : c == 1 ? v.g : v.b;
}

// The load that makes a light film of its dark one: a mean over the
// channels the dark ink absorbs in (the others hardly change).
double loadOf(const Linear& light, const Linear& dark) {
    double sum = 0, weight = 0;
    for (int c = 0; c < 3; ++c) {
        const double d = -std::log(std::clamp(channel(dark, c), 1e-6, 1.0));
        if (d < 0.05) continue;
        sum += -std::log(std::clamp(channel(light, c), 1e-6, 1.0));
        weight += d;
    }
    return weight > 0 ? sum / weight : 0.3;
}

Vector parametersOf(const InkModel& m, int bits) {
    Vector p;
    for (InkId ink : kDark)
        for (int c = 0; c < 3; ++c)
            p.push_back(-std::log(std::clamp(channel(m.film[size_t(ink)], c), 1e-4, 1.0)));
    for (const auto& [light, dark] : kLight)
        p.push_back(loadOf(m.film[size_t(light)], m.film[size_t(dark)]));
    if (bits == 1)
        p.push_back(m.oneBitCover);
    else
        p.insert(p.end(), {m.twoBitCover[1], m.twoBitCover[2], m.twoBitCover[3]});
    return p;
}

InkModel modelOf(const Vector& p, const InkModel& start, int bits) {
    InkModel m = start;
    for (size_t k = 0; k < 4; ++k)
        m.film[size_t(kDark[k])] = {std::exp(-p[3 * k]), std::exp(-p[3 * k + 1]),
                                    std::exp(-p[3 * k + 2])};
    for (size_t l = 0; l < 2; ++l) {
        const Linear& dark = m.film[size_t(kLight[l][1])];
        const double load = p[kLoads + l];
        m.film[size_t(kLight[l][0])] = {std::pow(dark.r, load), std::pow(dark.g, load),
                                        std::pow(dark.b, load)};
    }
    if (bits == 1)
        m.oneBitCover = p[kCovers];
    else
        m.twoBitCover = {0.0, p[kCovers], p[kCovers + 1], p[kCovers + 2]};
    return m;
}

}  // namespace

ModelFit fitInkModel(const InkModel& start, std::span<const DotMix> mixes,
                     std::span<const Lab> measured, int bits, const ColourSpaces& spaces) {
    if (bits != 1 && bits != 2) throw std::invalid_argument("dots have one or two bits");
    if (mixes.size() != measured.size())
        throw std::invalid_argument("fitting an ink model takes a measurement for every patch");
    if (mixes.empty()) throw std::invalid_argument("fitting an ink model takes measured patches");
    const std::span<const InkId> planes = sixInkPlanes();
    const size_t combinations = size_t(1) << (size_t(bits) * planes.size());
    for (const DotMix& mix : mixes)
        for (const auto& [e, share] : mix)
            if (e >= combinations)
                throw std::invalid_argument("a dot mix names a combination six planes of " +
                                            std::to_string(bits) + "-bit dots do not have");

    const size_t n = mixes.size();
    std::vector<Linear> relative(n);
    std::vector<Lab> lab(n);
    // What a model reads off every patch, relative to its paper.
    auto read = [&](const InkModel& m) {
        const std::vector<Linear> look = m.combinations(planes, bits);
        for (size_t i = 0; i < n; ++i) {
            const Linear v = mixReflectance(mixes[i], look);
            relative[i] = {v.r / m.paper.r, v.g / m.paper.g, v.b / m.paper.b};
        }
        spaces.labFromLinear(relative.data(), lab.data(), n);
    };
    const Residuals residuals = [&](const Vector& p, Vector& r) {
        read(modelOf(p, start, bits));
        r.resize(3 * n);
        for (size_t i = 0; i < n; ++i) {
            r[3 * i] = lab[i].L - measured[i].L;
            r[3 * i + 1] = lab[i].a - measured[i].a;
            r[3 * i + 2] = lab[i].b - measured[i].b;
        }
    };

    Vector p = parametersOf(start, bits);
    Vector lo(p.size(), 0.0), hi(p.size(), 1.0);
    for (size_t j = 0; j < kLoads; ++j) hi[j] = kMostDensity;
    lo[kLoads] = lo[kLoads + 1] = 0.02;
    for (size_t j = kCovers; j < p.size(); ++j) lo[j] = 0.01;
    for (size_t j = 0; j < p.size(); ++j) p[j] = std::clamp(p[j], lo[j], hi[j]);

    ModelFit fit;
    fit.iterations = minimise(p, lo, hi, residuals, 100);
    fit.model = modelOf(p, start, bits);
    read(fit.model);
    fit.patches = n;
    for (size_t i = 0; i < n; ++i) {
        const double de = deltaE2000(lab[i], measured[i]);
        fit.meanDe += de;
        fit.maxDe = std::max(fit.maxDe, de);
    }
    fit.meanDe /= double(n);
    return fit;
}

Linear paperFromXyz(const Xyz& paper, const ColourSpaces& spaces) {
    const Lab want = spaces.labFromXyz(paper);
    Vector p{0.9, 0.9, 0.9};
    const Vector lo(3, 1e-4), hi(3, 1.5);
    minimise(
        p, lo, hi,
        [&](const Vector& v, Vector& r) {
            const Lab got = spaces.labFromLinear({v[0], v[1], v[2]});
            r = {got.L - want.L, got.a - want.a, got.b - want.b};
        },
        50);
    return {p[0], p[1], p[2]};
}

}  // namespace inkdot::colour
