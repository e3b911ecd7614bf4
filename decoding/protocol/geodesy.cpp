#include "geodesy.h"

#include <cmath>

namespace {

const double kPi = 3.14159265358979323846;
const double kTwoPi = 2.0 * kPi;

// The wrap loops below step by 2pi in single precision. Beyond about 1.3e8 a step no longer
// changes the value and the loop would never end: such an angle (a corrupt one, 1e30 say) is
// first brought into one turn. Every angle a step still moves is left to the loops.
float reduce_if_stuck(float a)
{
    if ((float)(a - kTwoPi) == a || (float)(a + kTwoPi) == a)
        return (float)std::fmod((double)a, kTwoPi);
    return a;
}

}  // namespace

void angle_to_dms(double degrees, double out[3], int ndec)
{
    const double unit = std::pow(0.1, ndec);
    const double a = std::fabs(degrees);
    out[0] = std::floor(a);
    const double m = (a - out[0]) * 60.0;
    out[1] = std::floor(m);
    out[2] = std::floor(((m - out[1]) * 60.0) / unit + 0.5) * unit;
    if (out[2] >= 60.0) {
        out[2] = 0.0;
        out[1] += 1.0;
        if (out[1] >= 60.0) {
            out[1] = 0.0;
            out[0] += 1.0;
        }
    }
    out[0] *= degrees < 0.0 ? -1.0 : 1.0;
}

float wrap_pi(float a)
{
    if (!std::isfinite(a)) return a;  // no step of 2pi ever brings it into range
    a = reduce_if_stuck(a);
    while (a <= -kPi) a = (float)(a + kTwoPi);
    while (a > kPi) a = (float)(a - kTwoPi);
    return a;
}

float wrap_2pi(float a)
{
    if (!std::isfinite(a)) return a;  // no step of 2pi ever brings it into range
    a = reduce_if_stuck(a);
    while (a < 0.0) a = (float)(a + kTwoPi);
    while (a >= kTwoPi) a = (float)(a - kTwoPi);
    return a;
}

float yaw_to_heading(float yaw)
{
    return wrap_2pi(-wrap_pi(yaw));
}

void llh_to_local(const local_ref_t *ref, const double llh[3], double enu[3])
{
    enu[0] = (llh[1] - ref->lon0) * ref->scale_east;
    enu[1] = (llh[0] - ref->lat0) * ref->scale_north;
    enu[2] = llh[2] - ref->h0;
}

void local_to_llh(const local_ref_t *ref, double east, double north, double up, double llh[3])
{
    llh[0] = north / ref->scale_north + ref->lat0;
    llh[1] = east / ref->scale_east + ref->lon0;
    llh[2] = up + ref->h0;
}

double llh_distance(const double p[3], const double q[3])
{
    const double s = std::sin(q[0]);
    const double north =
        (p[0] - q[0]) *
        ((0.9932943786705051 + 0.01005843199424244 * s * s) * GEO_SEMI_MAJOR + q[2]);
    const double east = (p[1] - q[1]) * std::cos(q[0]) *
                        ((1.0 + 0.00335281066474748 * s * s) * GEO_SEMI_MAJOR + q[2]);
    return std::sqrt(north * north + east * east);
}

void ecef_to_llh(const double ecef[3], double llh[3])
{
    if (!ecef || !llh) return;
    const double x = ecef[0], y = ecef[1], z = ecef[2];
    const double p2 = x * x + y * y;
    double zk = z;
    double v = GEO_SEMI_MAJOR;
    if (!(std::fabs(z) < 1e-4)) {
        // Converges to 0.1 mm in a handful of rounds; the cap only stops input that is not a
        // number (or not a place on Earth) from looping for ever.
        for (int round = 0; round < 64; ++round) {
            const double sinp = zk / std::sqrt(p2 + zk * zk);
            v = GEO_SEMI_MAJOR / std::sqrt(1.0 - GEO_E2 * sinp * sinp);
            const double next = z + v * GEO_E2 * sinp;
            const bool done = std::fabs(next - zk) < 1e-4;
            zk = next;
            if (done) break;
        }
    }
    if (p2 > 1e-12) {
        llh[0] = std::atan(zk / std::sqrt(p2));
        llh[1] = std::atan2(y, x);
    } else {
        llh[0] = z > 0.0 ? kPi / 2.0 : -kPi / 2.0;
        llh[1] = 0.0;
    }
    llh[2] = std::sqrt(p2 + zk * zk) - v;
}

void llh_to_ecef(const double llh[3], double ecef[3])
{
    if (!llh || !ecef) return;
    const double sinp = std::sin(llh[0]), cosp = std::cos(llh[0]);
    const double sinl = std::sin(llh[1]), cosl = std::cos(llh[1]);
    const double n = GEO_SEMI_MAJOR / std::sqrt(1.0 - GEO_E2 * sinp * sinp);
    ecef[0] = (n + llh[2]) * cosp * cosl;
    ecef[1] = (n + llh[2]) * cosp * sinl;
    ecef[2] = (n * GEO_ONE_MINUS_E2 + llh[2]) * sinp;
}

float flat_distance3(double lat1, double lon1, double h1, double lat2, double lon2, double h2)
{
    const float east = (float)(std::cos(lat1) * (lon2 - lon1) * GEO_SEMI_MAJOR);
    const float north = (float)((lat2 - lat1) * GEO_SEMI_MAJOR);
    const float up = (float)(h2 - h1);
    return std::sqrt(east * east + north * north + up * up);
}

void azel_to_enu(float azimuth, float elevation, float range, vec3_t *out)
{
    if (!out) return;
    const double half_pi = kPi / 2.0;
    double el = elevation;
    if (el > half_pi) el = half_pi;
    if (el < -half_pi) el = -half_pi;
    const double c = std::cos(el);
    out->x = (float)(range * std::sin((double)azimuth) * c);
    out->y = (float)(range * std::cos((double)azimuth) * c);
    out->z = (float)(range * std::sin(el));
}

void enu_to_azel(const vec3_t *enu, float *azimuth, float *elevation, float *range)
{
    if (!enu || !azimuth || !elevation || !range) return;
    const float r = vec3_norm(enu);
    if (r < 1e-8f) {
        *azimuth = *elevation = *range = 0.0f;
        return;
    }
    *range = r;
    *azimuth = (float)std::atan2((double)enu->x, (double)enu->y);
    double ratio = (double)enu->z / r;  // |z| can exceed the float norm by a rounding step
    if (ratio > 1.0) ratio = 1.0;
    if (ratio < -1.0) ratio = -1.0;
    *elevation = (float)std::asin(ratio);
}
