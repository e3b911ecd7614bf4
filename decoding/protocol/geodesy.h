// Angle formatting and wrapping, and conversions between geodetic (latitude, longitude in
// radians, height in metres above the WGS-84 ellipsoid), Cartesian ECEF (metres) and local
// east/north/up coordinates.
#ifndef QUORSEL_GEODESY_H
#define QUORSEL_GEODESY_H

#include "vec.h"

// Ellipsoid constants as the device firmware stores them; the squared eccentricity differs
// from 2f - f^2 in the eighth significant digit (well below a millimetre).
#define GEO_SEMI_MAJOR ((double)6378137.0f)
#define GEO_FLATTENING 0.00335281066474748
#define GEO_E2 0.006694379918312349
#define GEO_ONE_MINUS_E2 0.9933056200816877

// The firmware's single-precision angle factors; written sentences depend on them bit for bit.
#define GEO_DEG_TO_RAD ((double)0.017453292f)
#define GEO_RAD_TO_DEG ((double)57.29578f)

// Linearised frame around a reference point.
struct local_ref_t {
    double lat0, lon0;               // radians
    double h0;                       // metres
    double scale_east, scale_north;  // metres per radian
};

// |degrees| split into degrees, minutes and seconds rounded to `ndec` decimals, carrying a
// rounded 60 into the next unit; out[0] takes the sign of the input.
void angle_to_dms(double degrees, double out[3], int ndec);
float wrap_pi(float a);   // to (-pi, pi]
float wrap_2pi(float a);  // to [0, 2pi)
// Counter-clockwise yaw to clockwise heading in [0, 2pi).
float yaw_to_heading(float yaw);

void llh_to_local(const local_ref_t *ref, const double llh[3], double enu[3]);
void local_to_llh(const local_ref_t *ref, double east, double north, double up, double llh[3]);
// Horizontal distance in metres with first-order radii at q.
double llh_distance(const double p[3], const double q[3]);
void ecef_to_llh(const double ecef[3], double llh[3]);
void llh_to_ecef(const double llh[3], double ecef[3]);
// Flat-earth distance between two geodetic points, in single precision.
float flat_distance3(double lat1, double lon1, double h1, double lat2, double lon2, double h2);
// Azimuth from north toward east, elevation up, both radians.
void azel_to_enu(float azimuth, float elevation, float range, vec3_t *out);
void enu_to_azel(const vec3_t *enu, float *azimuth, float *elevation, float *range);

#endif
