#region Setup
using System;
[Serializable]
public record Person(string Name) { public int Age { get; init; } = 0x2A; }
#endregion
var s = @"verbatim"; // trailing
