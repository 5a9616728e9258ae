// Registered on the application in main.ts, so templates use it unimported.
declare module 'vue' {
  interface GlobalComponents {
    Button: (typeof import('@/kit/button'))['Button']
  }
}

export {}
