float4 g_a = {} + 1;
float g_b = -{} * (2);
