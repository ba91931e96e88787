tamo-effect 1
// The game's effect: technique Plastic_Toon, passes
//   0 lit toon objects with a bump map, 1 outline of the inflated object, 2 sky with a cube map,
//   3 textured and coloured quads, 4 blended objects.
// Matrices are row-vector matrices uploaded unchanged, so M * v applies them. tamoClip maps
// clip-space depth to the device's range; inPosition, inNormal and inTexCoord are the vertex
// inputs.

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

// Three bands of light, the toon look.
float toonBand(float lambert) {
    return lambert > 0.6 ? 1.0 : (lambert > 0.25 ? 0.7 : 0.45);
}

[technique Plastic_Toon]

[pass 0 vertex]
out vec2 vTexCoord;
out vec3 vNormal;
out vec3 vToLight;
out vec3 vToEye;
void main() {
    vec4 world = matWorld * vec4(inPosition, 1.0);
    vNormal = mat3(matWorld) * inNormal;
    vToLight = fvLightPosition.xyz - world.xyz;
    vToEye = fvEyePosition.xyz - world.xyz;
    vTexCoord = inTexCoord;
    gl_Position = tamoClip(matWorldViewProjection * vec4(inPosition, 1.0));
}

[pass 0 fragment]
in vec2 vTexCoord;
in vec3 vNormal;
in vec3 vToLight;
in vec3 vToEye;
uniform sampler2D RenderTargetTexture;
uniform sampler2D RenderBumpTexture;
out vec4 fragColor;
void main() {
    vec3 bump = texture(RenderBumpTexture, vTexCoord).rgb - 0.5;
    vec3 n = normalize(normalize(vNormal) + 0.3 * bump);
    vec3 l = normalize(vToLight);
    float band = toonBand(max(dot(n, l), 0.0));
    vec3 h = normalize(l + normalize(vToEye));
    float shine = pow(max(dot(n, h), 0.0), 40.0) > 0.5 ? 0.35 : 0.0;
    vec3 base = texture(RenderTargetTexture, vTexCoord).rgb * (vec3(0.6) + fvModelColor);
    fragColor = vec4(base * band + vec3(shine), 1.0);
}

[pass 1 vertex]
void main() {
    gl_Position = tamoClip(matWorldViewProjection * vec4(inPosition, 1.0));
}

[pass 1 fragment]
out vec4 fragColor;
void main() {
    fragColor = vec4(fvModelColor * 0.2, 1.0);
}

[pass 2 vertex]
out vec3 vDirection;
void main() {
    vDirection = inPosition;
    gl_Position = tamoClip(matWorldViewProjection * vec4(inPosition, 1.0));
}

[pass 2 fragment]
in vec3 vDirection;
uniform samplerCube EnvironmentTexture;
out vec4 fragColor;
void main() {
    fragColor = vec4(texture(EnvironmentTexture, vDirection).rgb * fvDiffuse, 1.0);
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
    fragColor = vec4(texel.rgb * fvModelColor, texel.a);
}

[pass 4 vertex]
out vec2 vTexCoord;
out vec3 vNormal;
out vec3 vToLight;
void main() {
    vec4 world = matWorld * vec4(inPosition, 1.0);
    vNormal = mat3(matWorld) * inNormal;
    vToLight = fvLightPosition.xyz - world.xyz;
    vTexCoord = inTexCoord;
    gl_Position = tamoClip(matWorldViewProjection * vec4(inPosition, 1.0));
}

[pass 4 fragment]
in vec2 vTexCoord;
in vec3 vNormal;
in vec3 vToLight;
uniform sampler2D RenderTargetTexture;
out vec4 fragColor;
void main() {
    float band = toonBand(max(dot(normalize(vNormal), normalize(vToLight)), 0.0));
    vec3 base = texture(RenderTargetTexture, vTexCoord).rgb * (vec3(0.6) + fvModelColor);
    fragColor = vec4(base * band, fAlpha);
}
