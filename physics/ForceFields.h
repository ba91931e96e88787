#pragma once
// Point gravity and the damped spring oscillator, applied to velocities in the first phase of
// the step, and the contact friction that the collision responses apply.
#include "math/Vector3D.h"
#include "physics/Components.h"

class PHYObject;

// The acceleration that node's body causes at the world point p: G·m / r^falloffRate towards
// the body, with G in double precision; ZERO within √0.1 of the body's origin.
Vector3D gravityAcceleration(const PGravNode& node, const Vector3D& p);

// One application of gravity between the bodies of S and E, both velocities changed by a
// step's worth of acceleration (the step rate of S's body). A lighter body at the centre of a
// heavier one is stopped there. Nothing happens when either node is disabled.
void applyGravityPair(PGravNode& S, PGravNode& E);

// Explicit Euler step of the damped spring on the velocity of O's body; clears the body's
// onGround flag even when O is disabled.
void applyOscillator(SHONode& O);

// Friction at a contact between the sphere body s and the body t, whose contact normal n (unit)
// points from t towards s. normalImpulse is the momentum the response exchanged along n.
// tIsSphere says whether t's collision sphere takes part as a rolling sphere too (sphere-sphere
// contacts); otherwise t is a tree body and only s is changed. Applies only when both bodies
// have enabled friction components and the spheres have non-zero radii.
void applyContactFriction(PHYObject& s, PHYObject& t, const Vector3D& n, float normalImpulse,
                          bool tIsSphere);
