// Shows the matrix texture through the colour ramps: each channel's level picks the entry of its own ramp.
#version 110

uniform sampler2D IMG;
uniform sampler1D RAMP_R;
uniform sampler1D RAMP_G;
uniform sampler1D RAMP_B;

void main() {
  vec3 level = texture2D(IMG, gl_TexCoord[0].st).rgb;
  gl_FragColor = vec4(texture1D(RAMP_R, level.r).r, texture1D(RAMP_G, level.g).r,
                      texture1D(RAMP_B, level.b).r, 1.0);
}
