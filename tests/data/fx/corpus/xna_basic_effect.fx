// XNA-era basic effect: per-pixel lighting with three directional lights and fog.
float4x4 World;
float4x4 View;
float4x4 Projection;
float3 DiffuseColor = 1;
float3 EmissiveColor = 0;
float3 SpecularColor = 1;
float SpecularPower = 16;
float3 DirLight0Direction = float3(0, -1, 0);
float3 DirLight0DiffuseColor = 1;
float3 DirLight1Direction = float3(1, 0, 0);
float3 DirLight1DiffuseColor = 0.5;
float3 AmbientLightColor = 0.1;
float3 EyePosition;
float FogStart = 10;
float FogEnd = 100;
float3 FogColor = 0.5;
bool FogEnabled = false;
texture BasicTexture;
sampler TextureSampler = sampler_state { Texture = (BasicTexture); };

struct VertexShaderInput { float4 Position : POSITION0; float3 Normal : NORMAL0; float2 TexCoord : TEXCOORD0; };
struct VertexShaderOutput { float4 Position : POSITION0; float2 TexCoord : TEXCOORD0; float3 WorldNormal : TEXCOORD1; float3 WorldPos : TEXCOORD2; };

VertexShaderOutput VertexShaderFunction(VertexShaderInput input)
{
    VertexShaderOutput output;
    float4 worldPosition = mul(input.Position, World);
    float4 viewPosition = mul(worldPosition, View);
    output.Position = mul(viewPosition, Projection);
    output.TexCoord = input.TexCoord;
    output.WorldNormal = mul(input.Normal, (float3x3)World);
    output.WorldPos = worldPosition.xyz;
    return output;
}

float3 Light(float3 n, float3 dir, float3 color, float3 toEye, inout float3 spec)
{
    float3 l = -dir;
    float3 h = normalize(toEye + l);
    spec += pow(saturate(dot(n, h)), SpecularPower) * color;
    return saturate(dot(n, l)) * color;
}

float4 PixelShaderFunction(VertexShaderOutput input) : COLOR0
{
    float3 n = normalize(input.WorldNormal);
    float3 toEye = normalize(EyePosition - input.WorldPos);
    float3 spec = 0;
    float3 diffuse = AmbientLightColor;
    diffuse += Light(n, DirLight0Direction, DirLight0DiffuseColor, toEye, spec);
    diffuse += Light(n, DirLight1Direction, DirLight1DiffuseColor, toEye, spec);
    float4 color = tex2D(TextureSampler, input.TexCoord);
    color.rgb *= diffuse * DiffuseColor + EmissiveColor;
    color.rgb += spec * SpecularColor;
    if (FogEnabled)
    {
        float fog = saturate((length(EyePosition - input.WorldPos) - FogStart) / (FogEnd - FogStart));
        color.rgb = lerp(color.rgb, FogColor, fog);
    }
    return color;
}

technique BasicEffect
{
    pass Pass1
    {
        VertexShader = compile vs_2_0 VertexShaderFunction();
        PixelShader = compile ps_2_0 PixelShaderFunction();
    }
}
