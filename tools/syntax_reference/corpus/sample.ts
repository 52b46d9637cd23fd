@Component({ selector: "app" })
export abstract class Store<T> implements Readonly<T> {
  private readonly items: Array<T> = [];
  declare keyof: unknown; satisfies never;
  is(x: any): x is string { return typeof x === 'string'; }
}
type Id = `id-${number}`;
