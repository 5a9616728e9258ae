export const greeting = "hi \"there\" ??= \\";
