float4 f = float4(1,
technique { pass { < } 
"unterminated
/* open comment