// Landmarks with height fields, rollers and walkers.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>

#include "core/Profiler.h"
#include "math/Quaternion.h"
#include "physics/ForceFields.h"
#include "physics/Platforming.h"
#include "platform/gfx/x_mesh_loader.h"
#include "tests/physics/PhysicsTestSupport.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

HeightField RampField() {
    // Sample (i, j) holds 10·i + j, so every lookup shows which cells it read.
    HeightField field;
    field.width = 8;
    field.height = 5;
    field.scale = 1;
    field.rows.assign(field.height, std::vector<float>(field.width));
    for (unsigned int j = 0; j < field.height; ++j) {
        for (unsigned int i = 0; i < field.width; ++i) {
            field.rows[j][i] = static_cast<float>(10 * i + j);
        }
    }
    return field;
}

TEST(HeightFieldLookup, InterpolatesCellsAndWrapsAroundTheAzimuth) {
    HeightField field = RampField();
    const float column = 2 * kPi / 8;  // azimuth per column
    const float row = kPi / 4;         // elevation per row: 5 rows from pole to pole
    struct Case {
        const char* name;
        float azimuth, elevation, expected;
    };
    const Case cases[] = {
        {"sample", 2 * column, -kPi / 2 + row, 21},
        {"along u", 2.5f * column, -kPi / 2 + row, 26},
        {"along v", 2 * column, -kPi / 2 + 1.5f * row, 21.5f},
        // fv < fu: triangle (00, 10, 11); otherwise (00, 01, 11).
        {"lower triangle", 2.75f * column, -kPi / 2 + 1.25f * row, 21 + 7.5f + 0.25f},
        {"upper triangle", 2.25f * column, -kPi / 2 + 1.75f * row, 21 + 0.75f + 2.5f},
        // Just below 2π is cell 7, whose right neighbour wraps to column 0.
        {"wraps to column 0", 2 * kPi - 0.5f * column, -kPi / 2, 70 - 35},
        {"negative azimuth", -0.5f * column, -kPi / 2, 35},
        {"azimuth past 2π", 2 * kPi + 2 * column, -kPi / 2, 20},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(field.Lookup(c.azimuth, c.elevation), c.expected, 2e-4f) << c.name;
    }
    field.scale = 2;
    EXPECT_NEAR(field.Lookup(2 * column, -kPi / 2 + row), 42, 1e-4f);
    EXPECT_EQ(HeightField().Lookup(1, 1), 0.0f);
}

TEST(HeightFieldLookup, NoLookupExceedsTheBound) {
    struct Case {
        const char* name;
        float scale;
        float shift;  // added to every ramp sample
    };
    // Negative samples and a negative scale, whose largest lookups are the most negative
    // samples turned over.
    const Case cases[] = {{"ramp", 1, 0},
                          {"scaled", 3.5f, 0},
                          {"below zero", 1, -100},
                          {"turned over", -2, -100},
                          {"flat zero", 0, 0}};
    for (const Case& c : cases) {
        HeightField field = RampField();
        field.scale = c.scale;
        float largest = 0;
        for (std::vector<float>& row : field.rows) {
            for (float& sample : row) {
                sample += c.shift;
                largest = std::max(largest, std::fabs(sample * c.scale));
            }
        }
        const double bound = field.LookupBound();
        EXPECT_GE(bound, largest) << c.name;
        EXPECT_LE(bound, largest * 1.001 + 1e-6) << c.name;
        // Cell corners, centres and edges, across the wrap and past both poles.
        for (int a = -20; a <= 90; ++a) {
            for (int e = -25; e <= 25; ++e) {
                const float lookup = field.Lookup(static_cast<float>(a) * kPi / 32,
                                                  static_cast<float>(e) * kPi / 40);
                ASSERT_LE(std::fabs(lookup), bound) << c.name << " " << a << "," << e;
            }
        }
    }
    EXPECT_EQ(HeightField().LookupBound(), 0.0);
    HeightField broken = RampField();
    broken.rows[2][3] = std::nanf("");
    EXPECT_FALSE(std::isfinite(broken.LookupBound()));
    // A field changed after its bound was worked out is asked again once told.
    HeightField grown = RampField();
    const double before = grown.LookupBound();
    grown.scale = 10;
    EXPECT_EQ(grown.LookupBound(), before);
    grown.ForgetLookupBound();
    EXPECT_GE(grown.LookupBound(), 740.0);
}

TEST(HeightFieldLookup, NoLookupNearADirectionExceedsItsNearBound) {
    // Spiky fields (every sample drawn anew, so a sample left out of a bound is soon missed) of
    // coarse and fine grids. Points near a direction, at least 1 from the origin: around random
    // directions, the poles, the axes and the cube map's face edges and corners, out to the near
    // angle, at the spherical coordinates the landing search looks them up at.
    struct Case {
        const char* name;
        unsigned int half;  // samples over half a turn
        float scale;
    };
    const Case cases[] = {{"coarse", 6, 1}, {"fine", 90, 1}, {"turned over", 40, -2.5f}};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_real_distribution<float> sample(-50, 50);
    for (const Case& c : cases) {
        HeightField field;
        field.width = 2 * c.half;
        field.height = c.half + 1;
        field.scale = c.scale;
        field.rows.assign(field.height, std::vector<float>(field.width));
        for (std::vector<float>& row : field.rows) {
            for (float& s : row) {
                s = sample(random);
            }
        }
        std::vector<Vector3D> directions = {{1, 0, 0},   {-1, 0, 0},    {0, 1, 0},     {0, -1, 0},
                                            {0, 0, 1},   {0, 0, -1},    {1, 1, 0},     {1, -1, 1},
                                            {-1, 1, -1}, {0, 1, 1e-6f}, {1e-4f, -1, 0}};
        for (int i = 0; i < 300; ++i) {
            directions.emplace_back(unit(random), unit(random), unit(random));
        }
        int tighter = 0;
        for (const Vector3D& d : directions) {
            const double bound = field.NearLookupBound(d);
            ASSERT_LE(bound, field.LookupBound()) << c.name;
            tighter += bound < field.LookupBound() ? 1 : 0;
            const Vector3D u = normalized(d);
            // Two unit vectors across u, to lean it towards.
            Vector3D across =
                normalized(cross(u, std::fabs(u.x) < 0.9f ? Vector3D(1, 0, 0) : Vector3D(0, 1, 0)));
            Vector3D other = cross(u, across);
            for (int k = 0; k < 48; ++k) {
                const float turn = static_cast<float>(HeightField::kNearAngle) *
                                   (k % 3 == 0 ? 0.999f : std::fabs(unit(random)));
                const float around = static_cast<float>(k) * kPi / 24.0f;
                const Vector3D lean = across * std::cos(around) + other * std::sin(around);
                const float radius = k % 2 == 0 ? 1.0f : 1.0f + 60.0f * std::fabs(unit(random));
                const Vector3D p = (u * std::cos(turn) + lean * std::sin(turn)) * radius;
                const Vector3D s = toSpherical(p);
                float azimuth = s.x;
                if (azimuth < -kPi) {
                    azimuth += 2 * kPi;
                } else if (azimuth >= kPi) {
                    azimuth -= 2 * kPi;
                }
                const float elevation = std::clamp(s.y, -kPi / 2, kPi / 2);
                ASSERT_LE(field.Lookup(azimuth, elevation), bound)
                    << c.name << " near " << d.x << " " << d.y << " " << d.z;
            }
        }
        // Not merely the field's whole bound.
        EXPECT_GT(tighter, static_cast<int>(directions.size()) / 2) << c.name;
    }
    // No direction to bound near, or a field with a broken sample: nothing is ruled out.
    HeightField ramp = RampField();
    EXPECT_FALSE(std::isfinite(ramp.NearLookupBound(Vector3D())));
    EXPECT_FALSE(std::isfinite(ramp.NearLookupBound(Vector3D(std::nanf(""), 1, 0))));
    // Sample (0, 2) lies at azimuth 0 on the equator; a bound worked out before it broke is
    // asked again once the field is told.
    const double before = ramp.NearLookupBound(Vector3D(1, 0, 0));
    ramp.rows[2][0] = std::nanf("");
    EXPECT_EQ(ramp.NearLookupBound(Vector3D(1, 0, 0)), before);
    ramp.ForgetLookupBound();
    EXPECT_FALSE(std::isfinite(ramp.NearLookupBound(Vector3D(1, 0, 0))));
    EXPECT_EQ(HeightField().NearLookupBound(Vector3D(1, 0, 0)), 0.0);
}

TEST(HeightFieldBuild, RaysFromTheOriginFindTheMeshSurface) {
    SphereMesh sphere = MakeSphereMesh(40.0f);
    HeightField field = BuildHeightField(sphere.positions, sphere.faces, 60.0f);
    EXPECT_EQ(field.width, 120u);
    EXPECT_EQ(field.height, 61u);
    // The tessellated sphere lies between its inscribed and circumscribed radii everywhere.
    for (unsigned int j = 0; j < field.height; ++j) {
        for (unsigned int i = 0; i < field.width; ++i) {
            ASSERT_GT(field.rows[j][i], 40.0f * std::cos(kPi / 24) - 0.01f) << i << "," << j;
            ASSERT_LE(field.rows[j][i], 40.0f + 0.01f) << i << "," << j;
        }
    }
    // A box offset from the origin is hit along +x at its face x = 5, along -x at x = -1.
    std::vector<std::array<float, 3>> box = {{-1, -2, -2}, {5, -2, -2}, {5, 2, -2}, {-1, 2, -2},
                                             {-1, -2, 2},  {5, -2, 2},  {5, 2, 2},  {-1, 2, 2}};
    std::vector<std::array<uint32_t, 3>> faces = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                                  {0, 1, 5}, {0, 5, 4}, {3, 6, 2}, {3, 7, 6},
                                                  {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
    HeightField boxField = BuildHeightField(box, faces, 8.0f, 3.0f);
    EXPECT_NEAR(boxField.Lookup(0, 0), 15.0f, 1e-4f);
    EXPECT_NEAR(boxField.Lookup(kPi, 0), 3.0f, 1e-4f);
    EXPECT_NEAR(boxField.Lookup(0, kPi / 2), 6.0f, 1e-4f);
}

class Platforming : public PhysicsWorld {
  protected:
    static constexpr float kRadius = 40.0f;
    HeightField field;
    BodyHandle planet;

    void SetUp() override {
        SphereMesh sphere = MakeSphereMesh(kRadius);
        field = BuildHeightField(sphere.positions, sphere.faces, 60.0f);
        planet = AddPlanetoid(Vector3D(0, 0, 0), 4e6f, kRadius, field);
    }

    BodyHandle AddWalker(const Vector3D& position) {
        BodyHandle body = AddBody(position, Vector3D(), 1);
        engine.SetGravity(body, PGravNode());
        engine.SetPlatforming(
            body, PlatformingNode(Vector3D(0, -2.5f, 0), BoundingSphere(Vector3D(), 3.0f), 10.0f,
                                  PlatformingNode::kWalker));
        return body;
    }

    float FeetHeight(BodyHandle body) {
        Vector3D feet =
            body->state.position + body->platforming->downOffset - planet->state.position;
        Vector3D s = toSpherical(feet);
        return s.z - field.Lookup(s.x, s.y);
    }

    // Steps until the walker lands; false when it has not within the limit.
    bool Land(BodyHandle walker, int limit = 2000) {
        for (int i = 0; i < limit; ++i) {
            engine.Step(60.0f);
            if (walker->platforming->onGround) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(Platforming, StrongestLandmarkIsTheHardestPullNotTheNearest) {
    HeightField small = field;
    BodyHandle light = AddPlanetoid(Vector3D(0, 100, 0), 1e5f, kRadius, small);
    EXPECT_EQ(strongestLandmark(lists.bodies, Vector3D(0, 60, 0)), &*planet);
    EXPECT_EQ(strongestLandmark(lists.bodies, Vector3D(0, 95, 0)), &*light);
    planet->gravity.reset();
    light->gravity.reset();
    EXPECT_EQ(strongestLandmark(lists.bodies, Vector3D(0, 60, 0)), nullptr);
}

TEST_F(Platforming, StrongestLandmarkIsTheFirstOfTheHardestPullsEverywhere) {
    // Landmarks of many masses and falloffs, two of them pulling exactly alike (the first of
    // equal pulls wins), and a body with no gravity. At points near and far, inside the cores
    // and between the landmarks, the answer is the plain comparison of every pull.
    struct Mark {
        Vector3D position;
        float mass;
        int falloff;
    };
    const Mark marks[] = {{{100, 0, 0}, 4e6f, 2},  {{-100, 0, 0}, 4e6f, 2}, {{0, 90, 0}, 9e5f, 2},
                          {{0, 0, 300}, 2e8f, 3},  {{30, 30, 0}, 1e4f, 1},  {{0, -80, 40}, 30, 0},
                          {{60, -60, 0}, 5e6f, 4}, {{0, 0, -600}, 1, 40}};
    for (const Mark& m : marks) {
        BodyHandle body = AddPlanetoid(m.position, m.mass, 10, field);
        body->gravity->falloffRate = m.falloff;
    }
    BodyHandle weightless = AddPlanetoid(Vector3D(5, 5, 5), 1e9f, 10, field);
    weightless->gravity.reset();
    auto plain = [&](const Vector3D& p) {
        const PHYObject* best = nullptr;
        float bestPull = 0;
        for (const PHYObject& body : lists.bodies) {
            if (!body.gravity || !body.IsLandmark()) {
                continue;
            }
            const float pull = lengthSquared(gravityAcceleration(*body.gravity, p));
            if (pull > bestPull) {
                bestPull = pull;
                best = &body;
            }
        }
        return best;
    };
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1, 1);
    int seen[16] = {};
    for (int i = 0; i < 4000; ++i) {
        const float reach = i % 4 == 0 ? 1000.0f : 150.0f;
        const Vector3D p(unit(random) * reach, unit(random) * reach, unit(random) * reach);
        const PHYObject* expected = plain(p);
        ASSERT_EQ(strongestLandmark(lists.bodies, p), expected) << p.x << " " << p.y << " " << p.z;
        int index = 0;
        for (const PHYObject& body : lists.bodies) {
            index += &body == expected ? 0 : 1;
            if (&body == expected) {
                break;
            }
        }
        ++seen[std::min(index, 15)];
    }
    // Points exactly between the equal pair go to the first of them.
    EXPECT_EQ(strongestLandmark(lists.bodies, Vector3D(0, 0, -1)), plain(Vector3D(0, 0, -1)));
    // Where two pulls nearly balance their bounds overlap and the pulls decide: along the line
    // between two landmarks, the points around the place where the hardest pull changes hands.
    // A pull the bounds do not cover (the falloff of 40) leaves them deciding nothing anywhere,
    // so it is made an ordinary one first; the landmarks are then taken in both orders.
    for (PHYObject& body : lists.bodies) {
        if (body.gravity && body.gravity->falloffRate == 40) {
            body.gravity->falloffRate = 2;
        }
    }
    auto balances = [&] {
        int found = 0;
        for (const Mark& a : marks) {
            for (const Mark& b : marks) {
                Vector3D from = a.position;
                Vector3D to = b.position;
                if (&a == &b || plain(from) == plain(to)) {
                    continue;
                }
                ++found;
                for (int round = 0; round < 40; ++round) {
                    const Vector3D step = (to - from) * (1.0f / 8.0f);
                    for (int i = -8; i <= 16; ++i) {
                        const Vector3D p = from + step * static_cast<float>(i);
                        EXPECT_EQ(strongestLandmark(lists.bodies, p), plain(p))
                            << p.x << " " << p.y << " " << p.z;
                        if (testing::Test::HasFailure()) {
                            return found;
                        }
                    }
                    const Vector3D middle = (from + to) * 0.5f;
                    (plain(middle) == plain(from) ? from : to) = middle;
                }
            }
        }
        return found;
    };
    EXPECT_GE(balances(), 10);
    lists.bodies.reverse();
    EXPECT_GE(balances(), 10);
    // The answer is spread over most landmarks, not settled by one.
    int winners = 0;
    for (const int n : seen) {
        winners += n > 0 ? 1 : 0;
    }
    EXPECT_GE(winners, 5);
}

TEST_F(Platforming, WalkerFallsLandsOnTheSurfaceAndStops) {
    BodyHandle walker = AddWalker(Vector3D(0, kRadius + 8, 0));
    ASSERT_TRUE(Land(walker));
    EXPECT_NEAR(FeetHeight(walker), 0.001f, 1e-4f);
    EXPECT_EQ(walker->state.velocity, Vector3D::ZERO);
    EXPECT_TRUE(walker->gravity->disabled);
    EXPECT_EQ(walker->platforming->currentLandmark, &*planet);
    // Standing still it stays exactly where it landed.
    Vector3D landed = walker->state.position;
    for (int i = 0; i < 30; ++i) {
        engine.Step(60.0f);
    }
    EXPECT_EQ(walker->state.position, landed);
}

TEST_F(Platforming, UprightWalkerHasTheDefaultDownOffsetAndFacing) {
    BodyHandle walker = AddWalker(Vector3D(0, kRadius + 8, 0));
    engine.Step(60.0f);
    EXPECT_EQ(walker->platforming->downOffset, Vector3D(0, -3, 0));
    EXPECT_EQ(walker->platforming->facing, Vector3D(0, 1, 0));
    EXPECT_EQ(walker->platforming->forward, Vector3D(0, 0, 1));
    EXPECT_EQ(walker->platforming->orientation, Matrix3x3::IDENTITY);
}

TEST_F(Platforming, WalkerAlignsToTheLocalUpAndTurnsByYaw) {
    BodyHandle walker = AddWalker(Vector3D(kRadius + 8, 0, 0));
    walker->platforming->yaw = kPi / 2;
    engine.Step(60.0f);
    const PlatformingNode& node = *walker->platforming;
    ExpectVectorNear(node.facing, Vector3D(1, 0, 0), 1e-5f);
    ExpectVectorNear(node.orientation.column(1), Vector3D(1, 0, 0), 1e-5f);
    // Local up maps to +x, feet point to the planet.
    ExpectVectorNear(node.downOffset, Vector3D(-3, 0, 0), 1e-4f);
    // Forward stays tangential, turned a quarter about the new up.
    EXPECT_NEAR(dot(node.forward, node.facing), 0.0f, 1e-5f);
    Vector3D unturned = node.orientation * Vector3D(0, 0, 1);
    EXPECT_NEAR(dot(node.forward, unturned), 0.0f, 1e-4f);
}

TEST_F(Platforming, WithoutLandmarkPullOrientationIsLeftAlone) {
    planet->gravity.reset();
    BodyHandle walker = AddWalker(Vector3D(30, 5, 0));
    walker->platforming->yaw = 1.0f;
    Quaternion before = walker->state.angularPosition;
    engine.Step(60.0f);
    EXPECT_EQ(walker->platforming->orientation, Matrix3x3::IDENTITY);
    EXPECT_EQ(walker->platforming->facing, Vector3D(0, 1, 0));
    EXPECT_EQ(walker->state.angularPosition, before);
}

TEST_F(Platforming, WalkMovesForwardAlongTheSurfaceAndClearsInput) {
    BodyHandle walker = AddWalker(Vector3D(0, kRadius + 8, 0));
    ASSERT_TRUE(Land(walker));
    Vector3D start = walker->state.position;
    walker->platforming->walkSpeed = 12.0f;
    walker->platforming->walkInput = Vector3D(0, 1, 0);
    engine.Step(60.0f);
    EXPECT_EQ(walker->platforming->walkInput, Vector3D::ZERO);
    Vector3D moved = walker->state.position - start;
    // 12 units a second along forward (+z at the north pole), feet kept on the surface.
    EXPECT_NEAR(moved.z, 12.0f / 60.0f, 0.01f);
    EXPECT_NEAR(moved.x, 0.0f, 1e-3f);
    EXPECT_NEAR(FeetHeight(walker), 0.001f, 1e-4f);
    EXPECT_EQ(walker->state.velocity, Vector3D::ZERO);
    // Strafing uses the tangential right, here -x.
    start = walker->state.position;
    walker->platforming->walkInput = Vector3D(1, 0, 0);
    engine.Step(60.0f);
    EXPECT_NEAR(walker->state.position.x - start.x, -12.0f / 60.0f, 0.01f);
}

TEST_F(Platforming, GravityPullsFromWhereAWalkerHasWalkedToWithinTheStep) {
    // A heavy walker listed before the planet, with its gravity on, walks while standing: the
    // planet's application of their pair, after the walker's update, pulls from the new place.
    BodyHandle walker = AddWalker(Vector3D(0, kRadius + 8, 0));
    ASSERT_TRUE(Land(walker));
    lists.bodies.splice(lists.bodies.begin(), lists.bodies, walker);
    walker->gravity->disabled = false;
    walker->state.mass = 4e6f;
    walker->platforming->walkSpeed = 30.0f;
    walker->platforming->walkInput = Vector3D(0, 1, 0);
    planet->state.velocity = Vector3D::ZERO;
    const Vector3D from = walker->state.position;
    const Vector3D centre = planet->state.position;
    engine.Step(60.0f);
    const Vector3D to = walker->state.position;
    ASSERT_NE(to, from);
    PHYObject at;
    at.state.mass = walker->state.mass;
    PGravNode pull = *walker->gravity;
    pull.owner = &at;
    at.state.position = from;
    const Vector3D first = gravityAcceleration(pull, centre) / 60.0f;
    at.state.position = to;
    const Vector3D second = gravityAcceleration(pull, centre) / 60.0f;
    ASSERT_GT(length(second), 0.01f);
    // The planet's own update then snaps its small components to zero.
    Vector3D expected = Vector3D::ZERO + first + second;
    for (float* c : {&expected.x, &expected.y, &expected.z}) {
        *c = std::fabs(*c) < 0.001f ? 0.0f : *c;
    }
    EXPECT_EQ(planet->state.velocity, expected);
}

TEST_F(Platforming, JumpLeavesTheGroundAndLandsAgain) {
    BodyHandle walker = AddWalker(Vector3D(0, kRadius + 8, 0));
    ASSERT_TRUE(Land(walker));
    walker->platforming->jumpSpeed = 20.0f;
    engine.Step(60.0f);
    EXPECT_FALSE(walker->platforming->onGround);
    EXPECT_EQ(walker->platforming->jumpSpeed, 0.0f);
    EXPECT_GT(walker->state.velocity.y, 15.0f);
    EXPECT_GT(FeetHeight(walker), 0.2f);
    // The landmark it stood on pulls it back down.
    EXPECT_EQ(walker->platforming->currentLandmark, &*planet);
    ASSERT_TRUE(Land(walker, 600));
    EXPECT_NEAR(FeetHeight(walker), 0.001f, 1e-4f);
}

TEST_F(Platforming, TheLandingSearchFindsEveryPathThatReachesTheSurface) {
    // One step's path of the feet relative to the planetoid, in its equatorial plane. Paths
    // whose ends both lie above the highest sample but whose middle dips into the surface must
    // still be searched.
    struct Case {
        const char* name;
        Vector3D start;
        Vector3D motion;  // over the step
        bool lands;
    };
    const float h = field.Lookup(0, 0);  // the surface along +x
    const Case cases[] = {
        {"grazing into it", {h + 0.02f, 0, 0}, {-0.03f, 0, 0}, true},
        {"stopping just above it", {h + 0.02f, 0, 0}, {-0.01f, 0, 0}, false},
        {"chord dipping through the surface", {39.3f, 0, -9}, {0, 0, 18}, true},
        {"chord dipping in late", {39.3f, 0, -17}, {0, 0, 18}, true},
        {"chord passing above it", {40.3f, 0, -9}, {0, 0, 18}, false},
        {"falling through it", {41, 0, 0}, {-2, 0, 0}, true},
        {"falling short of it", {43, 0, 0}, {-2, 0, 0}, false},
        {"rising away from it", {40.2f, 0, 0}, {1, 0, 0}, false},
        {"feet inside moving in", {39, 0, 0}, {-0.5f, 0, 0}, true},
        {"standing still high up", {45, 0, 0}, {0, 0, 0}, false},
    };
    BodyHandle walker = AddWalker(Vector3D(0, kRadius + 30, 0));
    PlatformingNode& node = *walker->platforming;
    node.downOffset = Vector3D();
    walker->stepRate = 60;
    for (const Case& c : cases) {
        walker->state.position = planet->state.position + c.start;
        walker->state.velocity = c.motion * 60.0f;
        const Landing landing = landingSearch(engine, node);
        ASSERT_EQ(landing.IsFound(), c.lands) << c.name;
        if (c.lands) {
            EXPECT_EQ(landing.landmark, &*planet) << c.name;
            EXPECT_NEAR(length(landing.position - planet->state.position), kRadius, 0.4f) << c.name;
        }
    }
}

TEST_F(Platforming, ALandingComesAtTheFractionWhereTheFeetReachTheSurface) {
    // On a field of one radius, feet moving straight in lose height linearly over the step, so
    // the landing comes where that height reaches zero, whichever samples bracket it: early
    // (before the sample 1% in), midway and late.
    HeightField flat;
    flat.width = 16;
    flat.height = 9;
    flat.rows.assign(flat.height, std::vector<float>(flat.width, 30.0f));
    const Vector3D centre(500, 0, 0);
    BodyHandle ball = AddPlanetoid(centre, 4e6f, 30, flat);
    BodyHandle walker = AddWalker(centre + Vector3D(40, 0, 0));
    PlatformingNode& node = *walker->platforming;
    node.downOffset = Vector3D();
    walker->stepRate = 60;
    struct Case {
        float height;  // of the feet above the surface at the start
        float fall;    // inwards over the step
    };
    const Case cases[] = {{0.004f, 0.8f}, {0.4f, 0.8f}, {0.72f, 0.8f}, {2.5f, 3.0f}};
    for (const Case& c : cases) {
        walker->state.position = centre + Vector3D(30 + c.height, 0, 0);
        walker->state.velocity = Vector3D(-c.fall * 60.0f, 0, 0);
        const Landing landing = landingSearch(engine, node);
        ASSERT_EQ(landing.landmark, &*ball) << c.height;
        EXPECT_NEAR(landing.fraction, c.height / c.fall, 1e-4f) << c.height;
        EXPECT_NEAR(landing.position.x, centre.x + 30.001f, 1e-3f) << c.height;
    }
}

TEST_F(Platforming, TheLandingSearchIsProfiledOnlyWhileTheProfilerMeasures) {
    // The profiler is global: leave it as the other tests expect it.
    struct Restore {
        ~Restore() {
            profiler.Reset();
            profiler.SetMeasuring(true);
        }
    } restore;
    auto opened = [] {
        int64_t count = 0;
        for (const ProfileSection& section : profiler.Sections()) {
            count += section.line >= 0 ? section.count : 0;
        }
        return count;
    };
    profiler.Reset();
    profiler.SetMeasuring(false);
    BodyHandle quiet = AddWalker(Vector3D(0, kRadius + 8, 0));
    ASSERT_TRUE(Land(quiet));
    EXPECT_EQ(opened(), 0);
    EXPECT_EQ(profiler.OpenSections(), 0u);

    profiler.SetMeasuring(true);
    BodyHandle measured = AddWalker(Vector3D(0, -kRadius - 8, 0));
    ASSERT_TRUE(Land(measured));
    EXPECT_GT(opened(), 0);
    EXPECT_EQ(profiler.OpenSections(), 0u);
}

TEST_F(Platforming, FeetInTheSurfaceLandAtOnceUnlessTheWalkerJumps) {
    // On bumpy ground the feet may sit a little below the sampled surface after the down offset
    // turns with the new up. A walker pushed in that far lands where it is; one that jumps from
    // there must still leave the ground.
    struct Case {
        const char* name;
        bool grounded;
        float jumpSpeed;
        bool expectGround;
    };
    const Case cases[] = {
        {"pushed in while airborne", false, 0.0f, true},
        {"jumps from sunken feet", true, 20.0f, false},
    };
    for (const Case& c : cases) {
        BodyHandle walker = AddWalker(Vector3D(0, kRadius + 8, 0));
        ASSERT_TRUE(Land(walker)) << c.name;
        Vector3D up = normalized(walker->state.position - planet->state.position);
        walker->state.position -= up * 0.03f;
        ASSERT_LT(FeetHeight(walker), -0.02f) << c.name;
        walker->platforming->onGround = c.grounded;
        walker->platforming->jumpSpeed = c.jumpSpeed;
        engine.Step(60.0f);
        EXPECT_EQ(walker->platforming->onGround, c.expectGround) << c.name;
        if (c.expectGround) {
            EXPECT_NEAR(FeetHeight(walker), 0.001f, 1e-4f) << c.name;
        } else {
            EXPECT_GT(dot(walker->state.velocity, up), 15.0f) << c.name;
            EXPECT_GT(FeetHeight(walker), 0.2f) << c.name;
        }
        engine.RemoveBody(walker);
    }
}

TEST_F(Platforming, WalkerLeavingReachDetachesAndFeelsGravityAgain) {
    BodyHandle walker = AddWalker(Vector3D(0, kRadius + 8, 0));
    ASSERT_TRUE(Land(walker));
    walker->platforming->jumpSpeed = 2000.0f;
    for (int i = 0; i < 30; ++i) {
        engine.Step(60.0f);
    }
    EXPECT_EQ(walker->platforming->currentLandmark, nullptr);
    EXPECT_FALSE(walker->gravity->disabled);
}

TEST_F(Platforming, WalkerCirclesThePlanetoidWithoutFallingThrough) {
    BodyHandle walker = AddWalker(Vector3D(3, kRadius + 20, 2));
    ASSERT_TRUE(Land(walker));
    walker->platforming->walkSpeed = 30.0f;
    float travelled = 0;
    Vector3D previous = walker->state.position;
    // 2π·40 / 30 ≈ 8.4 s around; walk for 20 s.
    for (int i = 0; i < 60 * 20; ++i) {
        walker->platforming->walkInput = Vector3D(0, 1, 0);
        engine.Step(60.0f);
        ASSERT_TRUE(walker->platforming->onGround) << "step " << i;
        // The feet were put 0.001 above the surface before the offset turned with the new up,
        // so they may sit a little higher; never below it beyond rounding.
        ASSERT_GT(FeetHeight(walker), -1e-4f) << "step " << i;
        ASSERT_LT(FeetHeight(walker), 0.05f) << "step " << i;
        travelled += length(walker->state.position - previous);
        previous = walker->state.position;
    }
    EXPECT_GT(travelled, 2 * kPi * kRadius);
}

TEST_F(Platforming, RollerLandsAndLosesOnePercentAStepWhileRolling) {
    BodyHandle ball = AddSphere(Vector3D(0, kRadius + 6, 0), Vector3D(), 1, 0.5f);
    engine.SetGravity(ball, PGravNode());
    engine.SetPlatforming(ball, PlatformingNode(PlatformingNode::kRoller));
    bool landed = false;
    for (int i = 0; i < 2000 && !landed; ++i) {
        engine.Step(60.0f);
        landed = ball->platforming->onGround;
    }
    ASSERT_TRUE(landed);
    EXPECT_TRUE(ball->gravity->disabled);
    ball->state.velocity = Vector3D(1.2f, 0, 0);
    float speed = length(ball->state.velocity);
    for (int i = 0; i < 20; ++i) {
        engine.Step(60.0f);
        float now = length(ball->state.velocity);
        EXPECT_NEAR(now, speed * 0.99f, speed * 0.002f) << "step " << i;
        speed = now;
        Vector3D up = normalized(ball->state.position - planet->state.position);
        const Vector4D& spin = ball->state.angularVelocity;
        EXPECT_NEAR(spin.w, now / 0.5f, 1e-3f);
        EXPECT_NEAR(dot(spin.xyz(), up), 0.0f, 1e-3f);
        EXPECT_NEAR(dot(spin.xyz(), ball->state.velocity), 0.0f, 1e-3f);
        EXPECT_NEAR(length(ball->state.position) - 0.5f -
                        field.Lookup(toSpherical(ball->state.position).x,
                                     toSpherical(ball->state.position).y),
                    0.001f, 2e-3f);
    }
    EXPECT_EQ(ball->platforming->walkInput, Vector3D::ZERO);
}

}  // namespace

namespace {

// The planetoid meshes the build generates, at the scale and mass the shipped stages give them.
class ShippedPlanetoid : public PhysicsWorld, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShippedPlanetoid, FighterLandsAndWalksAroundWithoutFallingThrough) {
    const char* dataDir = std::getenv("TAMO_DATA_DIR");
    if (dataDir == nullptr) {
        GTEST_SKIP() << "TAMO_DATA_DIR is not set";
    }
    const std::string path = std::string(dataDir) + "/Assets/" + GetParam();
    const platform::gfx::MeshData mesh = platform::gfx::LoadXMeshFile(path);
    const float scale = 16.0f;
    const HeightField field = BuildHeightField(mesh, 60.0f, scale);
    for (const auto& row : field.rows) {
        for (float sample : row) {
            ASSERT_GT(sample, 0.0f) << "a ray from the centre missed the surface";
        }
    }
    BodyHandle planet = AddPlanetoid(Vector3D(10, -20, 5), 256000, scale * 1.6f, field);

    BodyHandle walker = AddBody(planet->state.position + Vector3D(4, 35, -3), Vector3D(), 1);
    engine.SetGravity(walker, PGravNode());
    engine.SetPlatforming(
        walker, PlatformingNode(Vector3D(0, -2.5f, 0), BoundingSphere(Vector3D(), 3.0f), 10.0f,
                                PlatformingNode::kWalker));
    auto feetHeight = [&]() {
        Vector3D feet =
            walker->state.position + walker->platforming->downOffset - planet->state.position;
        Vector3D s = toSpherical(feet);
        return s.z - field.Lookup(s.x, s.y);
    };
    int steps = 0;
    while (!walker->platforming->onGround && steps < 60 * 60) {
        engine.Step(60.0f);
        ++steps;
        ASSERT_TRUE(IsFinite(walker->state.position));
    }
    ASSERT_TRUE(walker->platforming->onGround) << "no landing in a minute";
    EXPECT_NEAR(feetHeight(), 0.001f, 1e-3f);

    walker->platforming->walkSpeed = 12.0f;
    Vector3D previous = walker->state.position;
    float travelled = 0;
    for (int i = 0; i < 60 * 30; ++i) {
        walker->platforming->walkInput = Vector3D(0.2f, 1, 0);
        engine.Step(60.0f);
        ASSERT_TRUE(walker->platforming->onGround) << "step " << i;
        // The feet were set 0.001 above the surface with the offset of the previous up; the
        // offset then turns with the new up, which on bumpy ground moves them by a few
        // hundredths. Falling through would be metres.
        float height = feetHeight();
        ASSERT_GT(height, -0.05f) << "step " << i;
        ASSERT_LT(height, 0.2f) << "step " << i;
        travelled += length(walker->state.position - previous);
        previous = walker->state.position;
    }
    // About one circumference of a planetoid of radius near 16.
    EXPECT_GT(travelled, 90.0f);
}

INSTANTIATE_TEST_SUITE_P(Meshes, ShippedPlanetoid,
                         ::testing::Values("planet_egg.x", "planet_crater1.x", "planet_crater2.x",
                                           "planet_rock.x", "planet_lava.x"));

}  // namespace
