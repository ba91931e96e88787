tamo-effect 1
// The game's effect: technique Plastic_Toon, passes
//   0 lit toon objects with a bump map, 1 outline of the inflated object, 2 sky with a cube map
//   on the far plane, 3 textured and coloured quads (billboards and screen sprites), 4 blended
//   objects, 5 lit toon objects whose colour texture is their bump map (pass 0 with one tap
//   fewer).
// The renderer sets every device state itself; this file holds only the shaders.
// Matrices are row-vector matrices uploaded unchanged, so M * v applies them. tamoClip maps
// clip-space depth to the device's range; inPosition, inNormal and inTexCoord are the vertex
// inputs; TAMO_FRAGMENT is defined in fragment shaders.

[common]
uniform mat4 matWorld;
uniform mat4 matWorldView;
uniform mat4 matWorldViewProjection;
uniform mat4 matView;
uniform mat4 matProjection;
uniform mat4 matViewProjection;
uniform mat4 matTexture;
uniform vec4 fvLightPosition;
uniform vec4 fvEyePosition;
uniform vec3 fvModelColor;
uniform vec3 fvDiffuse;
uniform vec3 fvSpecularColor;
uniform float fAlpha;

// The model colour tints the texture; black (the start value) leaves it as it is. Colours
// written on a 0-255 scale count as full.
vec3 tintedBase(vec3 texel) {
    vec3 tint = clamp(fvModelColor, 0.0, 1.0);
    float tinted = step(0.001, max(tint.r, max(tint.g, tint.b)));
    return min(texel * mix(vec3(1.0), 1.25 * (vec3(0.45) + 0.55 * tint), tinted), vec3(1.0));
}

// Three bands of light with a soft step between them (the toon look), a stepped highlight of
// the smooth surface (bumps would break it into glitter) and a cool fill from the starry sky
// on the side away from the light.
vec3 toonShade(vec3 base, vec3 n, vec3 smoothN, vec3 l, vec3 v) {
    float lambert = dot(n, l);
    float w = 0.02;
    float band = mix(0.46, 0.74, smoothstep(0.12 - w, 0.12 + w, lambert));
    band = mix(band, 1.0, smoothstep(0.55 - w, 0.55 + w, lambert));
    vec3 h = normalize(l + v);
    // The 120th power by squaring (x^120 = x^64 x^32 x^16 x^8), cheaper than a logarithm and
    // an exponential per pixel.
    float x = max(dot(smoothN, h), 0.0);
    float x8 = x * x;
    x8 *= x8;
    x8 *= x8;
    float x16 = x8 * x8;
    float x32 = x16 * x16;
    float shine = x32 * x32 * x32 * x16 * x8;
    float highlight = smoothstep(0.55, 0.62, shine) * step(0.0, lambert);
    vec3 fill = vec3(0.10, 0.13, 0.24) * (1.0 - band);
    return base * (band * fvDiffuse + fill) + highlight * 0.28 * fvSpecularColor;
}

// The ink line of the silhouette: how much of a pixel lies where the surface turns away from
// the eye. facing falls to 0 at the silhouette; measured against its own screen-space slope
// the line keeps about two pixels wide on small and large objects alike, and a flat face seen
// at a grazing angle (whose facing hardly changes) stays clean. Fragment shaders only.
#define TAMO_INK(facing) (1.0 - smoothstep(0.6, 1.0, (facing) / (fwidth(facing) * 2.5 + 1e-5)))

#ifdef TAMO_FRAGMENT
// The bump map's brightness is a height field: its height at a texel.
float bumpHeight(vec3 texel) {
    return dot(texel, vec3(0.30, 0.59, 0.11));
}

// How far apart the bump's slope taps lie for a bump map of the given size: one texel of the
// level the sampler reads, as many top-level texels as a pixel spans, at least one. The taps
// read at the sampler's own level of detail, log2 of the texels a pixel spans (the offset taps
// have the same derivatives): a software rasteriser filters a level shared by the pixel block
// far faster than one given per pixel. A square root, no logarithm and power.
vec2 bumpTap(vec2 size, vec2 uv) {
    vec2 du = dFdx(uv * size);
    vec2 dv = dFdy(uv * size);
    return max(sqrt(max(dot(du, du), dot(dv, dv))), 1.0) / size;
}

// The lit toon colour of a bumped object from its colour texel and the heights at the pixel
// and one tap along u (hu) and v (hv). The slope tilts the normal within the surface frame that
// the screen-space derivatives of position and texture coordinate give, so no tangents are
// needed and the slope stays smooth across each pixel block.
vec4 bumpedToon(vec3 texel, float h0, float hu, float hv, vec3 normal, vec3 world, vec2 uv) {
    vec3 n = normalize(normal);
    vec3 dp1 = dFdx(world);
    vec3 dp2 = dFdy(world);
    vec2 duv1 = dFdx(uv);
    vec2 duv2 = dFdy(uv);
    vec3 dp2perp = cross(dp2, n);
    vec3 dp1perp = cross(n, dp1);
    vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
    vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
    float invmax = inversesqrt(max(dot(t, t), dot(b, b)));
    vec3 bumped = normalize(n - 1.2 * ((hu - h0) * t + (hv - h0) * b) * invmax);
    bumped = any(isnan(bumped)) ? n : bumped;
    vec3 l = normalize(fvLightPosition.xyz - world);
    vec3 v = normalize(fvEyePosition.xyz - world);
    vec3 base = tintedBase(texel);
    float ink = TAMO_INK(max(dot(n, v), 0.0));
    return vec4(mix(toonShade(base, bumped, n, l, v), base * 0.06, ink), 1.0);
}
#endif

[technique Plastic_Toon]

[pass 0 vertex]
out vec2 vTexCoord;
out vec3 vNormal;
out vec3 vWorld;
void main() {
    vec4 world = matWorld * vec4(inPosition, 1.0);
    vNormal = transpose(inverse(mat3(matWorld))) * inNormal;
    vWorld = world.xyz;
    vTexCoord = inTexCoord;
    gl_Position = tamoClip(matWorldViewProjection * vec4(inPosition, 1.0));
}

[pass 0 fragment]
in vec2 vTexCoord;
in vec3 vNormal;
in vec3 vWorld;
uniform sampler2D RenderTargetTexture;
uniform sampler2D RenderBumpTexture;
out vec4 fragColor;
void main() {
    vec2 tap = bumpTap(vec2(textureSize(RenderBumpTexture, 0)), vTexCoord);
    float h0 = bumpHeight(texture(RenderBumpTexture, vTexCoord).rgb);
    float hu = bumpHeight(texture(RenderBumpTexture, vTexCoord + vec2(tap.x, 0.0)).rgb);
    float hv = bumpHeight(texture(RenderBumpTexture, vTexCoord + vec2(0.0, tap.y)).rgb);
    fragColor = bumpedToon(texture(RenderTargetTexture, vTexCoord).rgb, h0, hu, hv, vNormal,
                           vWorld, vTexCoord);
}

[pass 1 vertex]
void main() {
    gl_Position = tamoClip(matWorldViewProjection * vec4(inPosition, 1.0));
}

[pass 1 fragment]
out vec4 fragColor;
void main() {
    // Ink: near black, with a trace of the model's own colour.
    fragColor = vec4(vec3(0.02) + 0.10 * clamp(fvModelColor, 0.0, 1.0), 1.0);
}

[pass 2 vertex]
out vec3 vDirection;
void main() {
    vDirection = inPosition;
    // On the far plane (depth 1), behind every object the depth test lets through.
    vec4 clip = matWorldViewProjection * vec4(inPosition, 1.0);
    clip.z = clip.w;
    gl_Position = tamoClip(clip);
}

[pass 2 fragment]
in vec3 vDirection;
uniform samplerCube EnvironmentTexture;
out vec4 fragColor;
void main() {
    // The sky is always magnified (a face's texels are fewer than the pixels its quarter of the
    // view covers), so the top level is read directly: the same picture without the mip search.
    fragColor = vec4(textureLod(EnvironmentTexture, vDirection, 0.0).rgb * fvDiffuse, 1.0);
}

[pass 3 vertex]
out vec2 vTexCoord;
void main() {
    // The texture matrix keeps the rectangle's offsets in its last column: it scales and then
    // shifts a column vector (u, v, 1, 1), so it is applied from the right.
    vTexCoord = (vec4(inTexCoord, 1.0, 1.0) * matTexture).xy;
    gl_Position = tamoClip(matWorldViewProjection * vec4(inPosition, 1.0));
}

[pass 3 fragment]
in vec2 vTexCoord;
uniform sampler2D RenderTargetTexture;
out vec4 fragColor;
void main() {
    vec4 texel = texture(RenderTargetTexture, vTexCoord);
    if (texel.a < 0.004) {
        discard;
    }
    fragColor = vec4(texel.rgb * fvModelColor, texel.a);
}

[pass 4 vertex]
out vec2 vTexCoord;
out vec3 vNormal;
out vec3 vWorld;
void main() {
    vec4 world = matWorld * vec4(inPosition, 1.0);
    vNormal = transpose(inverse(mat3(matWorld))) * inNormal;
    vWorld = world.xyz;
    vTexCoord = inTexCoord;
    gl_Position = tamoClip(matWorldViewProjection * vec4(inPosition, 1.0));
}

[pass 4 fragment]
in vec2 vTexCoord;
in vec3 vNormal;
in vec3 vWorld;
uniform sampler2D RenderTargetTexture;
out vec4 fragColor;
void main() {
    vec3 n = normalize(vNormal);
    vec3 l = normalize(fvLightPosition.xyz - vWorld);
    vec3 v = normalize(fvEyePosition.xyz - vWorld);
    vec3 base = tintedBase(texture(RenderTargetTexture, vTexCoord).rgb);
    float ink = TAMO_INK(max(dot(n, v), 0.0));
    fragColor = vec4(mix(toonShade(base, n, n, l, v), base * 0.06, ink), clamp(fAlpha, 0.0, 1.0));
}

[pass 5 vertex]
out vec2 vTexCoord;
out vec3 vNormal;
out vec3 vWorld;
void main() {
    vec4 world = matWorld * vec4(inPosition, 1.0);
    vNormal = transpose(inverse(mat3(matWorld))) * inNormal;
    vWorld = world.xyz;
    vTexCoord = inTexCoord;
    gl_Position = tamoClip(matWorldViewProjection * vec4(inPosition, 1.0));
}

[pass 5 fragment]
in vec2 vTexCoord;
in vec3 vNormal;
in vec3 vWorld;
uniform sampler2D RenderTargetTexture;
out vec4 fragColor;
void main() {
    // The colour texel is the bump's height at the pixel as well: three taps, not four.
    vec3 texel = texture(RenderTargetTexture, vTexCoord).rgb;
    vec2 tap = bumpTap(vec2(textureSize(RenderTargetTexture, 0)), vTexCoord);
    float hu = bumpHeight(texture(RenderTargetTexture, vTexCoord + vec2(tap.x, 0.0)).rgb);
    float hv = bumpHeight(texture(RenderTargetTexture, vTexCoord + vec2(0.0, tap.y)).rgb);
    fragColor = bumpedToon(texel, bumpHeight(texel), hu, hv, vNormal, vWorld, vTexCoord);
}
