// Blinn-Phong with FX Composer style annotations and SAS semantics.
float4x4 WorldViewProj : WorldViewProjection < string UIWidget = "None"; >;
float4x4 WorldIT : WorldInverseTranspose < string UIWidget = "None"; >;
float4x4 World : World < string UIWidget = "None"; >;
float4x4 ViewI : ViewInverse < string UIWidget = "None"; >;

float3 LightPos : Position <
    string Object = "PointLight0";
    string UIName = "Light Position";
    string Space = "World";
> = {100.0f, 100.0f, -100.0f};

float3 LightColor : Diffuse < string UIName = "Light Color"; string UIWidget = "Color"; > = {1.0f, 1.0f, 1.0f};
float3 AmbiColor : Ambient < string UIName = "Ambient"; string UIWidget = "Color"; > = {0.07f, 0.07f, 0.07f};
float SpecExpon : SpecularPower <
    string UIWidget = "slider";
    float UIMin = 1.0;
    float UIMax = 128.0;
    float UIStep = 1.0;
    string UIName = "Specular Power";
> = 55.0;

struct appdata {
    float3 Position : POSITION;
    float4 UV       : TEXCOORD0;
    float4 Normal   : NORMAL;
};

struct vertexOutput {
    float4 HPosition   : POSITION;
    float2 UV          : TEXCOORD0;
    float3 LightVec    : TEXCOORD1;
    float3 WorldNormal : TEXCOORD2;
    float3 WorldView   : TEXCOORD3;
};

vertexOutput std_VS(appdata IN) {
    vertexOutput OUT = (vertexOutput)0;
    OUT.WorldNormal = mul(IN.Normal, WorldIT).xyz;
    float4 Po = float4(IN.Position.xyz, 1);
    float3 Pw = mul(Po, World).xyz;
    OUT.LightVec = (LightPos - Pw);
    OUT.UV = IN.UV.xy;
    OUT.WorldView = normalize(ViewI[3].xyz - Pw);
    OUT.HPosition = mul(Po, WorldViewProj);
    return OUT;
}

float4 blinn_PS(vertexOutput IN) : COLOR {
    float3 Ln = normalize(IN.LightVec);
    float3 Nn = normalize(IN.WorldNormal);
    float3 Vn = normalize(IN.WorldView);
    float3 Hn = normalize(Vn + Ln);
    float4 litV = lit(dot(Ln, Nn), dot(Hn, Nn), SpecExpon);
    float3 result = LightColor * (litV.y + litV.z) + AmbiColor;
    return float4(result, 1);
}

technique Main <
    string Script = "Pass=p0;";
> {
    pass p0 <
        string Script = "Draw=geometry;";
    > {
        VertexShader = compile vs_2_0 std_VS();
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        AlphaBlendEnable = false;
        CullMode = None;
        PixelShader = compile ps_2_a blinn_PS();
    }
}
